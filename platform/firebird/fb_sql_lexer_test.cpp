/*
 * Checks the lexer by writing its tokens out as one string and comparing that with the expected
 * one. A table of statements goes through Describe, which takes the tokens from FbSqlTokens and
 * the short tag of their kind from KindName. Two further tests drive NextSignificant directly and
 * feed in a long text of unclosed q-string openers. The cases share no state, as a new lexer is
 * made for each text.
 */
#include "platform/firebird/fb_sql_lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiso {
namespace {

const char* KindName(TFbTokenKind AKind) {
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // without a tag.
  switch (AKind) {
    case TFbTokenKind::Space:
      return "sp";
    case TFbTokenKind::LineComment:
      return "lc";
    case TFbTokenKind::BlockComment:
      return "bc";
    case TFbTokenKind::String:
      return "str";
    case TFbTokenKind::QString:
      return "q";
    case TFbTokenKind::QuotedName:
      return "qn";
    case TFbTokenKind::Word:
      return "w";
    case TFbTokenKind::Number:
      return "n";
    case TFbTokenKind::Symbol:
      return "sym";
    case TFbTokenKind::Ambiguous:
      return "amb";
  }
  return "?";
}

// "kind:text" per token, joined by "|"; an unclosed token's kind ends in "!".
std::string Describe(std::string_view ASql) {
  std::string out;
  for (const TFbToken& token : FbSqlTokens(ASql)) {
    // Testing out for emptiness puts the bar between tokens and leaves an empty statement as an
    // empty string.
    if (!out.empty()) out += "|";
    out += KindName(token.Kind);
    if (!token.Closed) out += "!";
    out += ":";
    out += token.Text;
  }
  return out;
}

// A row with a zero byte needs std::string with an explicit length, since a plain literal would
// end there. One literal is split before the letter a, or the byte escape would swallow it as a
// hexadecimal digit. To trace a row, take 1..2: the second point fails the number, so 1 becomes a
// symbol; the first point has no digit after it and is a symbol too; .2 is then a number.
TEST(FbSqlLexer, ReadsEveryFormAsTheServerDoes) {
  const struct {
    const char* Name;
    std::string Sql;
    std::string Tokens;
  } cases[] = {
      {"words_and_symbols", "SELECT a,RDB$DB_1 FROM t",
       "w:SELECT|sp: |w:a|sym:,|w:RDB$DB_1|sp: |w:FROM|sp: |w:t"},
      {"white_space", " \t\r\n x", "sp: \t\r\n |w:x"},
      {"form_feed_is_no_space", "\fx\v", "sym:\f|w:x|sym:\v"},
      {"nul_is_a_symbol", std::string("\0x", 2), std::string("sym:\0|w:x", 9)},
      {"word_starts_with_a_letter", "_X $Y", "sym:_|w:X|sp: |sym:$|w:Y"},
      {"non_ascii_bytes", "\xC3\xA9x", "sym:\xC3|sym:\xA9|w:x"},
      // Strings and quoted names
      {"string", "'a b'x", "str:'a b'|w:x"},
      {"string_doubled_quote", "'it''s' ''", "str:'it''s'|sp: |str:''"},
      {"string_over_lines", "'a\r\nb'", "str:'a\r\nb'"},
      {"string_hides_comments", "'--' '/*' ';'", "str:'--'|sp: |str:'/*'|sp: |str:';'"},
      {"string_unclosed", "'ab''", "str!:'ab''"},
      {"quoted_name", "\"a\"\"b\".x", "qn:\"a\"\"b\"|sym:.|w:x"},
      {"quoted_name_holds_quote", "\"it's\"", "qn:\"it's\""},
      {"quoted_name_unclosed", "\"ab", "qn!:\"ab"},
      // q-strings
      {"q_same_delimiter", "q'!a!'x", "q:q'!a!'|w:x"},
      {"q_upper_case", "Q'#a#'", "q:Q'#a#'"},
      {"q_quote_inside", "q'!'!', 1", "q:q'!'!'|sym:,|sp: |n:1"},
      {"q_parenthesis", "q'(a')'", "q:q'(a')'"},
      {"q_bracket", "q'[a]'", "q:q'[a]'"},
      {"q_brace", "q'{a}b}'", "q:q'{a}b}'"},
      {"q_angle", "q'<a>'", "q:q'<a>'"},
      {"q_closer_as_opener", "q')a)'", "q:q')a)'"},
      {"q_quote_as_delimiter", "q''a''", "q:q''a''"},
      {"q_space_as_delimiter", "q' a '", "q:q' a '"},
      {"q_line_end_as_delimiter", "q'\na\n'", "q:q'\na\n'"},
      {"q_empty", "q'!!'", "q:q'!!'"},
      {"q_ends_at_first_closer", "q'!a!!'", "q:q'!a!!'"},
      {"q_hides_comment_and_quote", "q'{--'}' x", "q:q'{--'}'|sp: |w:x"},
      {"q_unclosed_is_word_and_string", "q'!a' x", "w:q|str:'!a'|sp: |w:x"},
      {"q_too_short", "q'!!", "w:q|str!:'!!"},
      {"q_inside_word", "aq'!a!'", "w:aq|str:'!a!'"},
      {"q_after_number", "1q'!a!'", "n:1|q:q'!a!'"},
      {"q_non_ascii_delimiter",
       "q'\xC3\xA9"
       "a\xC3\xA9' , x",
       "amb:q'\xC3\xA9"
       "a\xC3\xA9' , x"},
      // Comments
      {"line_comment_lf", "--a\nx", "lc:--a|sp:\n|w:x"},
      {"line_comment_cr", "--a\rx", "lc:--a|sp:\r|w:x"},
      {"line_comment_crlf", "--a\r\nx", "lc:--a|sp:\r\n|w:x"},
      {"line_comment_at_end", "x --a", "w:x|sp: |lc:--a"},
      {"line_comment_hides_block", "--/*\nx*/", "lc:--/*|sp:\n|w:x|sym:*|sym:/"},
      {"block_comment", "/* a\n*/x", "bc:/* a\n*/|w:x"},
      {"block_comment_empty", "/**/x", "bc:/**/|w:x"},
      {"block_comment_slash_star_slash", "/*/ a */x", "bc:/*/ a */|w:x"},
      {"block_comment_hides_line_comment", "/* -- */x", "bc:/* -- */|w:x"},
      {"block_comment_ends_at_first_closer", "/* /* */ */", "bc:/* /* */|sp: |sym:*|sym:/"},
      {"block_comment_unclosed", "/* a", "bc!:/* a"},
      {"minus_and_slash_alone", "-1/2", "sym:-|n:1|sym:/|n:2"},
      // Numbers
      {"number_then_word", "1GEN_ID", "n:1|w:GEN_ID"},
      {"number_point_exponent", "1.5e-3x", "n:1.5e-3|w:x"},
      {"number_exponent_then_word", "1E1GEN_ID", "n:1E1|w:GEN_ID"},
      {"number_exponent_without_digits", "1EX", "sym:1|w:EX"},
      {"number_exponent_sign_without_digits", "1e+x", "sym:1|w:e|sym:+|w:x"},
      {"number_ends_in_exponent", "1e", "sym:1|w:e"},
      {"number_starting_with_point", ".5x", "n:.5|w:x"},
      {"number_second_point", "1..2", "sym:1|sym:.|n:.2"},
      {"hex_number", "0x1FGEN_ID", "n:0x1F|w:GEN_ID"},
      {"hex_without_digits", "0xG", "n:0|w:xG"},
      {"hex_string_is_word_and_string", "X'41'", "w:X|str:'41'"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the rows share one EXPECT_EQ; a failed row does not
    // stop the ones after it.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(c.Sql), c.Tokens);
  }
}

TEST(FbSqlLexer, NextSignificantSkipsSpaceAndComments) {
  TFbSqlLexer lexer(" /* a */ --b\r\n\tSELECT");
  TFbToken token;
  // Ends the test on failure, since the checks below read what this call put in token.
  ASSERT_TRUE(lexer.NextSignificant(token));
  EXPECT_EQ(token.Kind, TFbTokenKind::Word);
  EXPECT_EQ(token.Text, "SELECT");
  EXPECT_FALSE(lexer.NextSignificant(token));
}

TEST(FbSqlLexer, StaysLinearOnUnclosedQStrings) {
  // Every q' below looks for a "!'" that never comes; each search must not rescan the text.
  std::string sql;
  // Gives 600000 bytes. The first search for the closer runs to the end and records its start, and
  // later ones stop at that record; the q then becomes a word and the quote opens an ordinary
  // string, '!q'.
  for (int i = 0; i < 200000; ++i) sql += "q'!";
  std::size_t covered = 0;
  for (const TFbToken& token : FbSqlTokens(sql)) covered += token.Text.size();
  // A byte skipped or read twice would change this sum.
  EXPECT_EQ(covered, sql.size());
}

}  // namespace
}  // namespace vantiso
