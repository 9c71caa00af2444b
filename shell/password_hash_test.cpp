/*
 * Checks the stored password format and its base64 from both sides: against published vectors, and
 * by hashing and verifying in turn. Stored builds a text from a known salt and key, so the
 * derivation is measured against outside values and not only against itself; Fields takes a text
 * apart to inspect or damage it. All but the default-count test use 1000 iterations or fewer,
 * which keeps the run short.
 */
#include "shell/password_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiso {
namespace {

// Two digits make one byte, so "120f" gives 0x12 and 0x0f; an odd last digit is ignored.
std::string FromHex(std::string_view AHex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < AHex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(AHex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// Keeps empty fields, and splits independently of the code under test.
std::vector<std::string> Fields(const std::string& AStored) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = AStored.find('$', start);
    fields.push_back(AStored.substr(start, at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// The stored text for a published vector: the scheme's fields around a known salt and key.
std::string Stored(int AIterations, std::string_view ASalt, std::string_view AKeyHex) {
  return "pbkdf2-sha256$" + std::to_string(AIterations) + "$" + EncodeBase64(ASalt) + "$" +
         EncodeBase64(FromHex(AKeyHex));
}

// The published vectors of RFC 4648, each both ways, and decoded without its padding too.
TEST(PasswordHash, Base64FollowsThePublishedVectors) {
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(EncodeBase64(bytes), text) << bytes;
    EXPECT_EQ(DecodeBase64(text), bytes) << text;
    // Where the text has no "=", find gives npos and the whole text is decoded again.
    EXPECT_EQ(DecodeBase64(text.substr(0, text.find('='))), bytes) << text;
  }
  // Every byte value survives the round trip.
  std::string all;
  // 256 bytes are 85 groups of three and one byte over, so the padded last group is covered too.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
  // Three of these have five characters, a length no bytes give. "Zm-_" has a fitting length and
  // is refused for "-" and "_", which belong to the URL variant of the alphabet.
  for (const char* bad : {"Zm9v!", "Zm9vY", "Zm 9v", "Zm-_"}) {
    EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
  }
}

TEST(PasswordHash, StoredFormHasTheSchemeTheCountAFreshSaltAndNoPassword) {
  const std::string first = HashPassword("segredo", 1000);
  const std::string second = HashPassword("segredo", 1000);
  EXPECT_NE(first, second) << "a new salt each time";

  const std::vector<std::string> fields = Fields(first);
  // Fatal, because the lines below index all four fields.
  ASSERT_EQ(fields.size(), 4u) << first;
  EXPECT_EQ(fields[0], "pbkdf2-sha256");
  EXPECT_EQ(fields[1], "1000");
  // Base64 of 16 bytes is 22 characters and "=="; of 32 bytes, 43 and "=".
  EXPECT_EQ(fields[2].size(), 24u);
  EXPECT_EQ(fields[2].substr(22), "==");
  EXPECT_EQ(fields[3].size(), 44u);
  // The first "=" at index 43 of 44 means exactly one padding character.
  EXPECT_EQ(fields[3].find('='), 43u);
  EXPECT_EQ(first.find("segredo"), std::string::npos);
  // Shows that the salts themselves differ, not just the texts as a whole.
  EXPECT_NE(Fields(second)[2], fields[2]);
}

TEST(PasswordHash, DefaultCountIsTheSlowOne) {
  // rfind from position 0 can match only at the start, which makes it a prefix test.
  EXPECT_EQ(HashPassword("x").rfind("pbkdf2-sha256$100000$", 0), 0u);
}

TEST(PasswordHash, PublishedVectorsVerify) {
  // PBKDF2-HMAC-SHA256, "password" with salt "salt", 1 iteration, 32 bytes.
  const std::string shortKey =
      Stored(1, "salt", "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  EXPECT_TRUE(VerifyPassword("password", shortKey));
  EXPECT_FALSE(VerifyPassword("Password", shortKey));

  // RFC 7914, section 11: "passwd" with salt "salt", 1 iteration, 64 bytes (the longest key a
  // stored text may hold).
  const std::string longKey =
      Stored(1, "salt",
             "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dac"
             "bc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a"
             "19783");
  // The length to derive comes from the stored key, so the same call checks 64 bytes here and 32
  // above.
  EXPECT_TRUE(VerifyPassword("passwd", longKey));
  EXPECT_FALSE(VerifyPassword("password", longKey));
}

TEST(PasswordHash, AStoredTextFromAnotherMachineVerifies) {
  // Written by HashPassword("Senha-Certa1", 1000): a settings file carried from one platform to
  // the other keeps its password.
  const std::string stored =
      "pbkdf2-sha256$1000$gu1sZY4+IZ/OQizZys/mJQ==$VxPVce8cq/OvAQuvB6k5IT0LrSzAih1y+ZDSzIToPXw=";
  // A fixed text catches what a round trip cannot: a change to the derivation or the field order
  // that still agrees with itself would fail here.
  EXPECT_TRUE(VerifyPassword("Senha-Certa1", stored));
  EXPECT_FALSE(VerifyPassword("senha-certa1", stored));
}

TEST(PasswordHash, OnlyTheExactBytesMatch) {
  // One hash serves every row, so the rows differ only in what was typed.
  const std::string stored = HashPassword("Senha-Certa1", 1000);
  const struct {
    const char* Name;
    std::string Typed;
    bool Matches;
  } kCases[] = {
      {"exact", "Senha-Certa1", true},
      {"other_case", "senha-certa1", false},
      {"trailing_blank", "Senha-Certa1 ", false},
      {"leading_blank", " Senha-Certa1", false},
      {"prefix", "Senha-Certa", false},
      {"longer", "Senha-Certa12", false},
      {"empty", "", false},
      {"accented_differs", "Senha-Cérta1", false},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(VerifyPassword(row.Typed, stored), row.Matches) << row.Name;
  }
}

TEST(PasswordHash, AccentedAndEmptyPasswordsRoundTrip) {
  EXPECT_TRUE(VerifyPassword("ação", HashPassword("ação", 1000)));
  // Bytes are compared, with no folding of accents: "ç" is two bytes in UTF-8 and "c" is one.
  EXPECT_FALSE(VerifyPassword("acao", HashPassword("ação", 1000)));
  // An empty password is hashed like any other; it is an empty stored text that matches nothing.
  EXPECT_TRUE(VerifyPassword("", HashPassword("", 1000)));
}

TEST(PasswordHash, MalformedStoredTextMatchesNothing) {
  // The rows reuse this valid salt and key, so most of them carry a single defect and a refusal
  // can be traced to it. The check that follows proves the undamaged text does verify.
  const std::string good = HashPassword("abc", 10);
  ASSERT_TRUE(VerifyPassword("abc", good));
  const std::vector<std::string> fields = Fields(good);
  ASSERT_EQ(fields.size(), 4u);
  const std::string& salt = fields[2];
  const std::string& key = fields[3];
  const struct {
    const char* Name;
    std::string Stored;
  } kCases[] = {
      {"empty", ""},
      {"clear_text", "abc"},
      {"other_scheme", "md5$10$" + salt + "$" + key},
      {"scheme_in_capitals", "PBKDF2-SHA256$10$" + salt + "$" + key},
      {"zero_iterations", "pbkdf2-sha256$0$" + salt + "$" + key},
      {"negative_iterations", "pbkdf2-sha256$-10$" + salt + "$" + key},
      {"iterations_with_a_tail", "pbkdf2-sha256$10x$" + salt + "$" + key},
      {"no_iterations", "pbkdf2-sha256$$" + salt + "$" + key},
      {"huge_iterations", "pbkdf2-sha256$999999999$" + salt + "$" + key},
      {"iterations_overflow", "pbkdf2-sha256$99999999999999999999$" + salt + "$" + key},
      {"bad_base64", "pbkdf2-sha256$10$!!!$" + key},
      {"empty_salt", "pbkdf2-sha256$10$$" + key},
      {"empty_key", "pbkdf2-sha256$10$" + salt + "$"},
      {"key_over_64_bytes", "pbkdf2-sha256$10$" + salt + "$" + EncodeBase64(std::string(65, 'k'))},
      {"missing_field", "pbkdf2-sha256$10$" + salt},
      {"extra_field", good + "$x"},
  };
  // The two large counts are refused at different steps: 999999999 fits an int but exceeds the
  // limit of 10000000, while the twenty-digit one already fails to parse. With "empty_salt" the
  // text still splits into four fields, so the refusal comes from the check on the decoded salt.
  for (const auto& row : kCases) {
    EXPECT_FALSE(VerifyPassword("abc", row.Stored)) << row.Name << ": " << row.Stored;
  }
}

}  // namespace
}  // namespace vantiso
