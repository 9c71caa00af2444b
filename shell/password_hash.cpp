/*
 * Turns a password into a text that carries all that is needed to check it later, and checks typed
 * passwords against such a text. HashPassword derives a key from a fresh salt and joins scheme,
 * count, salt and key with "$", a character base64 never produces. VerifyPassword splits the text,
 * validates each field before the costly derivation, then repeats it with the stored count and
 * salt, so texts written with another count still verify.
 */
#include "shell/password_hash.h"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/os/crypto.h"

namespace vantiso {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kKeyBytes = 32;
// A stored count above this is treated as damage rather than run: checking it would freeze the
// window for minutes.
constexpr int kMaxIterations = 10000000;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gathers the differences of all bytes without leaving early, so the time taken does not tell how
// many leading bytes matched.
bool EqualInConstantTime(std::string_view ALeft, std::string_view ARight) {
  if (ALeft.size() != ARight.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < ALeft.size(); ++i) {
    difference |= static_cast<unsigned char>(ALeft[i] ^ ARight[i]);
  }
  return difference == 0;
}

// Empty parts are kept, so "a$$b" gives three. The parts are views into AText's storage, which
// must outlive them.
std::vector<std::string_view> Split(std::string_view AText, char ASeparator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = AText.find(ASeparator);
    parts.push_back(AText.substr(0, at));
    if (at == std::string_view::npos) return parts;
    AText.remove_prefix(at + 1);
  }
}

}  // namespace

std::string EncodeBase64(std::string_view ABytes) {
  std::string text;
  text.reserve((ABytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < ABytes.size(); i += 3) {
    const std::size_t left = ABytes.size() - i;
    std::uint32_t group = static_cast<unsigned char>(ABytes[i]) << 16;
    if (left > 1) group |= static_cast<unsigned char>(ABytes[i + 1]) << 8;
    if (left > 2) group |= static_cast<unsigned char>(ABytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view AText) {
  while (!AText.empty() && AText.back() == '=') AText.remove_suffix(1);
  // Leftovers of 2 or 3 characters carry 1 or 2 bytes; a single one holds only 6 bits, less than a
  // byte.
  if (AText.size() % 4 == 1) return std::nullopt;
  std::string bytes;
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : AText) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // Bits already written out move up and fall off the top; only the lowest `bits` bits still
    // count.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return bytes;
}

std::string HashPassword(const std::string& APassword, int AIterations) {
  const std::string salt = RandomBytes(kSaltBytes);
  const std::string key =
      Pbkdf2Sha256(APassword, salt, static_cast<unsigned>(AIterations), kKeyBytes);
  return std::string(kScheme) + '$' + std::to_string(AIterations) + '$' + EncodeBase64(salt) + '$' +
         EncodeBase64(key);
}

bool VerifyPassword(const std::string& APassword, const std::string& AStored) {
  const std::vector<std::string_view> parts = Split(AStored, '$');
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  int iterations = 0;
  const auto [end, error] =
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // from_chars stops at the first character that is no digit, so "10x" parses as 10 and only the
  // end pointer shows the tail.
  if (error != std::errc() || end != parts[1].data() + parts[1].size()) return false;
  if (iterations < 1 || iterations > kMaxIterations) return false;
  const std::optional<std::string> salt = DecodeBase64(parts[2]);
  const std::optional<std::string> key = DecodeBase64(parts[3]);
  // An empty key would leave nothing to compare.
  if (!salt || !key || salt->empty() || key->empty() || key->size() > 64) return false;
  try {
    return EqualInConstantTime(
        Pbkdf2Sha256(APassword, *salt, static_cast<unsigned>(iterations), key->size()), *key);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace vantiso
