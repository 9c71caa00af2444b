/*
 * Exercises the platform text helpers: trimming, ASCII case, UTF-16 prefixes, UTF-8 validation and
 * repair, log escaping and cutting, and Windows-1252 conversion both ways. Larger tests run a
 * table of rows through one helper and stream the row's name, so a failure says which row broke.
 * Inputs holding a NUL are built as a string_view with an explicit length, since a plain literal
 * would end at the NUL. Accented literals compare as bytes, so the expected values hold only while
 * the source is compiled as UTF-8. The tests share no state and can run in any order.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vantiso {
namespace {

// TrimControls moves one index in from each end, and the second stops where the first did, so
// seven control bytes leave an empty view rather than crossing over. The nbsp row depends on bytes
// being compared as unsigned: with a signed char, 0xC2 would be negative, count as 32 or below,
// and half a character would be cut away.
TEST(TextTest, TrimControlsRemovesEveryCodeUpTo32AndNothingAbove) {
  struct TCase {
    const char* Name;
    std::string_view Text;
    std::string_view Expected;
  };
  // Some literals are split because a \x escape takes every hex digit after it: the a in "\x7f"
  // "a" would otherwise become part of the escape.
  const TCase cases[] = {
      {"empty", "", ""},
      {"only_controls", std::string_view("\0\x01\t\n\r \x1f", 7), ""},
      {"both_ends", "\r\n\t select 1 \x1f\x01", "select 1"},
      {"inner_kept", "a \n b", "a \n b"},
      {"nul_at_end", std::string_view("x\0", 2), "x"},
      {"del_kept",
       "\x7f"
       "a\x7f",
       "\x7f"
       "a\x7f"},
      {"nbsp_kept",
       "\xC2\xA0"
       "a\xC2\xA0",
       "\xC2\xA0"
       "a\xC2\xA0"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TrimControls(c.Text), c.Expected) << c.Name;
  }
}

// Both bytes of an accented letter lie above 0x7F, outside the ranges that are changed, so ç stays
// while the plain o beside it becomes O. The characters in brackets are the neighbours of the
// letter ranges and catch a bound that is off by one.
TEST(TextTest, CaseChangesTouchAsciiLettersOnly) {
  EXPECT_EQ(AsciiUpper("select ção [z@`{]"), "SELECT çãO [Z@`{]");
  EXPECT_EQ(AsciiLower("SELECT ÇÃO [Z@`{]"), "select ÇÃo [z@`{]");
  // Turkish dotted/dotless i must not appear whatever the process locale.
  EXPECT_EQ(AsciiUpper("i"), "I");
  EXPECT_EQ(AsciiLower("I"), "i");
}

// The comparison takes the end of both texts, so a differing length gives false whichever argument
// is longer. '@' and '`' are 0x20 apart, just as 'A' and 'a' are; folding by flipping that bit
// instead of checking for letters would make them equal.
TEST(TextTest, EqualsIgnoringAsciiCase) {
  struct TCase {
    const char* Name;
    std::string_view A;
    std::string_view B;
    bool Expected;
  };
  const TCase cases[] = {
      {"same", "Content-Type", "Content-Type", true},
      {"mixed_case", "content-TYPE", "CONTENT-type", true},
      {"both_empty", "", "", true},
      {"prefix_only", "Content", "Content-Type", false},
      {"longer", "Content-Type", "Content", false},
      {"one_letter_differs", "Connection", "Connectiom", false},
      // '@' and '`' sit just before 'A' and 'a': only letters are folded.
      {"neighbours_of_letters", "@[", "`{", false},
      {"non_ascii_exact_only", "ÇÃO", "ção", false},
      {"non_ascii_letters_equal", "X ção", "x ção", true},
      {"nul_counts", std::string_view("a\0", 2), "a", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.A, c.B), c.Expected) << c.Name;
  }
}

// For an empty needle in an empty text the search returns the end of the text, which normally
// means not found; the separate test for an empty needle is what makes that row true.
TEST(TextTest, ContainsIgnoringAsciiCase) {
  struct TCase {
    const char* Name;
    std::string_view Text;
    std::string_view Needle;
    bool Expected;
  };
  const TCase cases[] = {
      {"mixed_case", "Statement TimeOut reached", "timeout", true},
      {"at_end", "lock TIMEOUT", "timeout", true},
      {"absent", "time out", "timeout", false},
      {"needle_longer", "time", "timeout", false},
      {"empty_needle", "", "", true},
      {"non_ascii_exact_only", "ÇÃO", "ção", false},
      {"non_ascii_letters_equal", "X ção Y", "x ção y", true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ContainsIgnoringAsciiCase(c.Text, c.Needle), c.Expected) << c.Name;
  }
}

// Units are added per whole character, and the walk stops at the first one that does not fit. For
// "a😀b" with 3 units, a and the emoji use 1 + 2 and b is left out; with 2 units the emoji would
// reach 3, so only a is returned, and b is not taken in its place.
TEST(TextTest, PrefixUtf16CountsCodeUnitsAndNeverSplitsACharacter) {
  struct TCase {
    const char* Name;
    std::string_view Text;
    std::size_t Units;
    std::string_view Expected;
  };
  const TCase cases[] = {
      {"ascii_cut", "select 1", 6, "select"},   {"ascii_whole", "select 1", 8, "select 1"},
      {"longer_than_text", "abc", 300, "abc"},  {"zero", "abc", 0, ""},
      {"accented_count_one", "ação", 3, "açã"}, {"three_byte_counts_one", "€€€", 2, "€€"},
      {"emoji_counts_two", "a😀b", 3, "a😀"},     {"emoji_dropped_whole", "a😀b", 2, "a"},
      {"emoji_first_one_unit", "😀", 1, ""},     {"mixed", "é😀ç", 4, "é😀ç"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PrefixUtf16(c.Text, c.Units), c.Expected) << c.Name;
  }
}

TEST(TextTest, Utf8Validity) {
  struct TCase {
    const char* Name;
    std::string_view Bytes;
    bool Valid;
  };
  // The boundary rows come from the limits on the second byte: E0 needs at least A0, F0 at least
  // 90, ED at most 9F and F4 at most 8F. E0 9F BF, for example, would decode to U+07FF, which fits
  // in two bytes. The long rows exercise the scan by eight: 35 ASCII bytes are four words and a
  // tail of three, and the last row meets its bad byte right after two full words.
  const TCase cases[] = {
      {"empty", "", true},
      {"ascii_long", "select * from clientes where id = 1", true},
      {"nul_byte", std::string_view("a\0b", 3), true},
      {"two_byte",
       "a\xC3\xA7"
       "b",
       true},
      {"three_byte", "\xE2\x82\xAC", true},
      {"four_byte", "\xF0\x9F\x98\x80", true},
      {"last_before_surrogates", "\xED\x9F\xBF", true},
      {"first_after_surrogates", "\xEE\x80\x80", true},
      {"max_code_point", "\xF4\x8F\xBF\xBF", true},
      {"noncharacter_fffe", "\xEF\xBF\xBE", true},
      {"stray_continuation", "a\x80", false},
      {"overlong_c0", "\xC0\xAF", false},
      {"overlong_c1", "\xC1\xBF", false},
      {"overlong_three", "\xE0\x9F\xBF", false},
      {"overlong_four", "\xF0\x8F\xBF\xBF", false},
      {"surrogate_low_end", "\xED\xA0\x80", false},
      {"surrogate_high_end", "\xED\xBF\xBF", false},
      {"above_10ffff", "\xF4\x90\x80\x80", false},
      {"lead_f5", "\xF5\x80\x80\x80", false},
      {"lead_ff", "\xFF", false},
      {"truncated_two", "ab\xC3", false},
      {"truncated_three", "\xE2\x82", false},
      {"truncated_four", "\xF0\x9F\x98", false},
      {"bad_third_byte",
       "\xE2\x82"
       "A",
       false},
      {"latin1_after_ascii_block", "abcdefghijklmnop\xE7", false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.Bytes), c.Valid) << c.Name;
  }
}

// A bad lead byte and the continuation bytes behind it, four bytes at most, become one mark: ED B0
// 80 gives one. FE is not a continuation byte, so FF FE gives two, and the A after a truncated E2
// 82 is kept.
TEST(TextTest, ValidUtf8ReplacesEachInvalidSequence) {
  const struct {
    const char* Name;
    std::string_view Bytes;
    std::string_view Text;
  } cases[] = {
      {"valid_unchanged", "a\xC3\xA7\xF0\x9F\x98\x80", "a\xC3\xA7\xF0\x9F\x98\x80"},
      {"stray_continuation",
       "a\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"encoded_surrogate_is_one",
       "\xED\xB0\x80"
       "x",
       "\xEF\xBF\xBD"
       "x"},
      {"overlong_is_one", "\xC0\xAF", "\xEF\xBF\xBD"},
      {"truncated_then_ascii",
       "\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"truncated_at_end", "ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
      {"two_strays", "\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"latin1_between_ascii", "Caf\xE9 bom", "Caf\xEF\xBF\xBD bom"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidUtf8(c.Bytes), c.Text) << c.Name;
    EXPECT_TRUE(IsValidUtf8(ValidUtf8(c.Bytes))) << c.Name;
  }
}

// Backslashes pass through unchanged, so the escaping cannot be undone: a typed backslash and n
// looks the same as an escaped line feed. Bytes that form no valid sequence are copied one at a
// time.
TEST(TextTest, EscapeControlsKeepsTextOnOneLine) {
  const struct {
    const char* Name;
    std::string_view Text;
    std::string_view Escaped;
  } cases[] = {
      {"plain", "Banco: HOST ção", "Banco: HOST ção"},
      {"line_breaks", "X\n04:00:00 - [SEGURANÇA]\r\n", "X\\n04:00:00 - [SEGURANÇA]\\r\\n"},
      {"tab", "a\tb", "a\\tb"},
      {"nul_and_escape", std::string_view("a\0b\x1B[2J", 7), "a\\x00b\\x1B[2J"},
      {"delete", "a\x7F", "a\\x7F"},
      {"backslash_kept", "C:\\ZKR\\n", "C:\\ZKR\\n"},
      // What a text view takes for a line break, or keeps for itself as one.
      {"next_line", "a\u0085b", "a\\u0085b"},
      {"c1_edges", "\u0080\u009F\u00A0", "\\u0080\\u009F\u00A0"},
      {"line_separator", "X\u202804:00:00 - [ERRO] falso", "X\\u202804:00:00 - [ERRO] falso"},
      {"paragraph_separator", "a\u2029b", "a\\u2029b"},
      {"noncharacters", "\uFDD0\uFDEF\uFFFE\uFFFF", "\\uFDD0\\uFDEF\\uFFFE\\uFFFF"},
      {"noncharacter_neighbours_kept", "\uFDCF\uFDF0\uFFFD", "\uFDCF\uFDF0\uFFFD"},
      {"noncharacters_beyond_the_bmp", "\U0001FFFE\U0010FFFF", "\\U0001FFFE\\U0010FFFF"},
      // What makes the rest of the line read in another order.
      {"embeddings_and_overrides", "\u202A\u202B\u202C\u202D\u202E",
       "\\u202A\\u202B\\u202C\\u202D\\u202E"},
      {"isolates", "\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"marks", "\u200E\u200F\u061C", "\\u200E\\u200F\\u061C"},
      {"format_neighbours_kept", "\u200D\u2030\u2065\u206A\u2027",
       "\u200D\u2030\u2065\u206A\u2027"},
      {"invalid_bytes_kept", "\xE2\x80 \xC2", "\xE2\x80 \xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.Text), c.Escaped) << c.Name;
  }
}

TEST(TextTest, CutForLogEndsOnACharacterAndSaysSo) {
  const std::string a200(200, 'a');
  const struct {
    const char* Name;
    std::string Value;
    // Zero makes the loop below call CutForLog without a limit, which tests the default of 200; a
    // row therefore cannot test a limit of zero itself.
    std::size_t Max;
    std::string Logged;
  } cases[] = {
      {"empty", "", 10, ""},
      {"short", "HOST", 10, "HOST"},
      {"exactly_the_limit", "0123456789", 10, "0123456789"},
      {"one_over", "0123456789X", 10, "0123456789… (cortado, 11 bytes)"},
      {"default_limit", a200 + "b", 0, a200 + "… (cortado, 201 bytes)"},
      // "ç" is two bytes, "€" three, the emoji four: a cut inside one ends before it.
      {"inside_two_bytes", "abcdefghiçxx", 10, "abcdefghi… (cortado, 13 bytes)"},
      {"inside_three_bytes", "abcdefgh€xx", 10, "abcdefgh… (cortado, 13 bytes)"},
      {"inside_four_bytes", "abcdefg\U0001F600xx", 10, "abcdefg… (cortado, 13 bytes)"},
      {"after_a_whole_character", "abcdefgh\u00E7xx", 10, "abcdefgh\u00E7… (cortado, 12 bytes)"},
  };
  // In the four-byte row the emoji fills bytes 7 to 10, so a limit of 10 lands on its last byte
  // and steps back three times to 7. The limit covers only the kept text; the note about the cut
  // comes on top.
  for (const auto& c : cases) {
    const std::string logged = c.Max == 0 ? CutForLog(c.Value) : CutForLog(c.Value, c.Max);
    EXPECT_EQ(logged, c.Logged) << c.Name;
    EXPECT_TRUE(IsValidUtf8(logged)) << c.Name;
  }
}

TEST(TextTest, DecodeUtf8BodySkipsOneByteOrderMark) {
  EXPECT_EQ(DecodeUtf8Body("\xEF\xBB\xBF{}"), "{}");
  // Only the first mark is dropped; a second one is ordinary valid text and stays in the body.
  EXPECT_EQ(DecodeUtf8Body("\xEF\xBB\xBF\xEF\xBB\xBF{}"), "\xEF\xBB\xBF{}");
  EXPECT_EQ(DecodeUtf8Body("\xEF\xBB\xBF"), "");
  EXPECT_EQ(DecodeUtf8Body(""), "");
  EXPECT_EQ(DecodeUtf8Body("{\"sql\":\"ação\"}"), "{\"sql\":\"ação\"}");
}

// The broken mark does not match the full three bytes, so it is left in place and then refused as
// a sequence whose third byte is '{'.
TEST(TextTest, DecodeUtf8BodyRefusesInvalidText) {
  const std::string_view bodies[] = {
      "{\"sql\":\"a\xE7\xE3o\"}",  // Windows-1252 sent as if it were UTF-8
      "\xEF\xBB{}",                // a broken byte-order mark
      "\xEF\xBB\xBF\xED\xA0\x80",  // valid mark, surrogate after it
  };
  for (const std::string_view body : bodies) {
    try {
      DecodeUtf8Body(body);
      // The checks on the failure sit in the catch block, so without this line a body that was
      // accepted would pass unnoticed.
      ADD_FAILURE() << "accepted " << body;
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), "EEncodingError");
      EXPECT_EQ(failure.Message(),
                "No mapping for the Unicode character exists in the target multi-byte code page");
    }
  }
}

// Each byte at 0x80 or above is looked up in the table, so no input can fail: 0x80 becomes U+20AC
// in three bytes, and unassigned 0x81 becomes U+0081 in two.
TEST(TextTest, Win1252ToUtf8) {
  struct TCase {
    const char* Name;
    std::string_view Bytes;
    std::string_view Utf8;
  };
  const TCase cases[] = {
      {"ascii", "select 1", "select 1"},
      {"euro_80", "\x80", "€"},
      {"unassigned_81", "\x81", "\xC2\x81"},
      {"quote_low_82", "\x82", "‚"},
      {"unassigned_8d_8f_90", "\x8D\x8F\x90", "\xC2\x8D\xC2\x8F\xC2\x90"},
      {"s_caron_8a", "\x8A", "Š"},
      {"left_quote_93", "\x93", "“"},
      {"dash_97", "\x97", "—"},
      {"trademark_99", "\x99", "™"},
      {"unassigned_9d", "\x9D", "\xC2\x9D"},
      {"y_diaeresis_9f", "\x9F", "Ÿ"},
      {"nbsp_a0", "\xA0", "\xC2\xA0"},
      {"portuguese", "a\xE7\xE3o \xC9", "ação É"},
      {"y_ff", "\xFF", "ÿ"},
      {"nul_kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Win1252ToUtf8(c.Bytes), c.Utf8) << c.Name;
  }
}

TEST(TextTest, Utf8ToWin1252) {
  struct TCase {
    const char* Name;
    std::string_view Utf8;
    std::string_view Bytes;
  };
  // Codes from U+0080 to U+009F and above U+00FF are searched for in the 32 high entries, and the
  // index gives the byte: Ÿ is at 31, hence 0x9F. U+0080 is not there because the euro holds entry
  // 0. After a broken sequence only one byte is skipped, so E2 82 A gives two marks, where
  // ValidUtf8 writes one.
  const TCase cases[] = {
      {"empty", "", ""},
      {"ascii", "select 1", "select 1"},
      {"nul_kept", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"portuguese", "ação É", "a\xE7\xE3o \xC9"},
      {"nbsp_a0", "\xC2\xA0", "\xA0"},
      {"y_ff", "ÿ", "\xFF"},
      {"euro_80", "€", "\x80"},
      {"y_diaeresis_9f", "Ÿ", "\x9F"},
      {"c1_control_81_kept", "\xC2\x81", "\x81"},
      {"c1_control_80_lacking", "\xC2\x80", "?"},
      {"cjk_lacking", "ção€日", "\xE7\xE3o\x80?"},
      {"emoji_one_mark", "a😀b", "a?b"},
      // U+120AC shares its low 16 bits with the euro sign and must not become 0x80.
      {"astral_not_folded", "\xF0\x92\x82\xAC", "?"},
      {"stray_continuation",
       "a\x80"
       "b",
       "a?b"},
      {"truncated_at_end", "ab\xC3", "ab?"},
      {"lead_then_ascii",
       "\xC3"
       "A",
       "?A"},
      {"broken_three_byte",
       "\xE2\x82"
       "A",
       "??A"},
      {"lead_ff", "\xFF", "?"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Utf8ToWin1252(c.Utf8), c.Bytes) << c.Name;
  }
}

TEST(TextTest, EveryWin1252ByteComesBackFromItsUtf8) {
  // The counter is an int because an unsigned char would wrap before 256 and never end the loop;
  // it also prints as a number on failure.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string original(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToWin1252(Win1252ToUtf8(original)), original) << byte;
  }
}

TEST(TextTest, AppendWin1252AsUtf8AppendsAndEveryByteGivesValidUtf8) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  std::string out = "prefix:";
  // The text already in the output must survive, since the helper appends and does not clear it.
  // The expected size is 7 + 128 + 256 + 17 = 408 bytes.
  AppendWin1252AsUtf8(out, all);
  ASSERT_TRUE(out.starts_with("prefix:"));
  EXPECT_TRUE(IsValidUtf8(out));
  // Bytes 0x80 and above take two UTF-8 bytes, except the 17 of 0x80..0x9F that map above
  // U+07FF and take three.
  EXPECT_EQ(out.size(), 7u + 128u + 2u * 128u + 17u);
}

}  // namespace
}  // namespace vantiso
