// TFbSqlLexer splits a statement text into tokens the way Firebird 3's parser reads it: where
// strings, quoted names and comments begin and end, which words stand outside them. It does not
// judge the tokens; the statement policies do (fb_sequences.h, the service's guard). A value
// over the caller's text, which must outlive it; one thread at a time.
//
// What it follows, as the server does (checked against Firebird 3.0.11):
// - white space is space, tab, CR and LF only; every other control character is a symbol;
// - '...' strings and "..." quoted names, a doubled quote standing for itself, line ends inside;
// - q'<d>...<d>' strings (q or Q at the start of a token), ended by the first <d> followed by a
//   quote after the opening one, where <d> is the opening character or, for ( [ { <, its
//   closing partner; a q' that is never closed is read as the word q and a '...' string;
// - /* */ comments, ended by the first */ after the opening /* (so /*/ does not close itself);
// - -- comments, ended by the next CR or LF (the line end is not part of the comment);
// - words: an ASCII letter, then letters, digits, _ and $; numbers as the server scans them
//   (digits, one point, an exponent; 0x and hexadecimal digits), so 1GEN_ID is a number and a
//   word.
// A q-string opened with a non-ASCII character is read differently by server versions and
// character sets (the connection turns characters it lacks into "?"), so it ends the reading:
// the rest of the text is one Ambiguous token.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace vantiso {

enum class TFbTokenKind {
  Space,         // a run of white space
  LineComment,   // -- up to the line end
  BlockComment,  // /* ... */
  String,        // '...'
  QString,       // q'<d>...<d>'
  QuotedName,    // "..."
  Word,          // identifier or keyword
  Number,
  Symbol,     // any other single byte: punctuation, other control characters, non-ASCII bytes
  Ambiguous,  // the rest of the text, whose reading depends on the server (see above)
};

struct TFbToken {
  TFbTokenKind Kind = TFbTokenKind::Symbol;
  std::string_view Text;  // a part of the lexer's text
  // False for a string, quoted name or block comment that the text ends inside (the server
  // refuses such a statement).
  bool Closed = true;
};

class TFbSqlLexer {
 public:
  explicit TFbSqlLexer(std::string_view ASql) : FSql(ASql) {}

  // The next token, or false at the end of the text. The tokens, in order, cover the text
  // exactly.
  bool Next(TFbToken& AToken);
  // The next token that is not white space or a comment.
  bool NextSignificant(TFbToken& AToken);

 private:
  std::size_t QuotedEnd(std::size_t AOpen, bool& AClosed) const;
  std::size_t QStringEnd(std::size_t AStart);
  std::size_t NumberEnd(std::size_t AStart) const;

  std::string_view FSql;
  std::size_t FPos = 0;
  // Per closing character: the start from which a q-string search found no closer.
  std::array<std::size_t, 256> FQStringUnclosedFrom = MakeUnclosed();

  static std::array<std::size_t, 256> MakeUnclosed() {
    std::array<std::size_t, 256> result;
    result.fill(std::string_view::npos);
    return result;
  }
};

// Every token of ASql.
std::vector<TFbToken> FbSqlTokens(std::string_view ASql);

}  // namespace vantiso
