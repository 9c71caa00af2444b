#include "platform/firebird/fb_sql_lexer.h"

namespace vantiso {
namespace {

bool IsSpace(char AChar) { return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n'; }
bool IsLetter(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') || (AChar >= 'a' && AChar <= 'z');
}
bool IsDigit(char AChar) { return AChar >= '0' && AChar <= '9'; }
bool IsHexDigit(char AChar) {
  return IsDigit(AChar) || (AChar >= 'A' && AChar <= 'F') || (AChar >= 'a' && AChar <= 'f');
}
bool IsWordChar(char AChar) {
  return IsLetter(AChar) || IsDigit(AChar) || AChar == '_' || AChar == '$';
}

// The character that closes a q-string opened with AOpen.
char QStringCloser(char AOpen) {
  switch (AOpen) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    case '<':
      return '>';
    default:
      return AOpen;
  }
}

}  // namespace

// The end of the '...' string or "..." name opened at AOpen: past its closing quote, or the end
// of the text when there is none.
std::size_t TFbSqlLexer::QuotedEnd(std::size_t AOpen, bool& AClosed) const {
  const char quote = FSql[AOpen];
  std::size_t i = AOpen + 1;
  for (;;) {
    i = FSql.find(quote, i);
    if (i == std::string_view::npos) {
      AClosed = false;
      return FSql.size();
    }
    if (i + 1 < FSql.size() && FSql[i + 1] == quote) {
      i += 2;  // a doubled quote stands for itself
      continue;
    }
    AClosed = true;
    return i + 1;
  }
}

// The end of the q-string that starts at AStart (the q), or 0 when the server would not read
// one there. The server needs four characters after the q before it tries.
std::size_t TFbSqlLexer::QStringEnd(std::size_t AStart) {
  const std::size_t quote = AStart + 1;
  if (quote + 3 >= FSql.size() || FSql[quote] != '\'') return 0;
  const auto closer = static_cast<unsigned char>(QStringCloser(FSql[quote + 1]));
  // A search that found no closer holds for every later start too; remembering it keeps a text
  // full of unclosed q' openers linear.
  std::size_t& unclosedFrom = FQStringUnclosedFrom[closer];
  const std::size_t from = quote + 2;
  if (from >= unclosedFrom) return 0;
  for (std::size_t i = from; i + 1 < FSql.size(); ++i) {
    if (static_cast<unsigned char>(FSql[i]) == closer && FSql[i + 1] == '\'') return i + 2;
  }
  unclosedFrom = from;
  return 0;
}

// The end of the number that starts at AStart, or 0 when the server would give up on it and read
// its first character alone. A decimal number takes digits, one point and an exponent
// (E, an optional sign, digits) and ends at the first character that fits none of them; a
// second point, or an exponent without digits, is a failed number.
std::size_t TFbSqlLexer::NumberEnd(std::size_t AStart) const {
  const std::size_t n = FSql.size();
  if (FSql[AStart] == '0' && AStart + 2 < n &&
      (FSql[AStart + 1] == 'x' || FSql[AStart + 1] == 'X') && IsHexDigit(FSql[AStart + 2])) {
    // The server takes at most 16 (Firebird 3) or 32 digits and otherwise reads 0 and a word;
    // taking all of them splits the text at least as often as the server does.
    std::size_t i = AStart + 2;
    while (i < n && IsHexDigit(FSql[i])) ++i;
    return i;
  }
  bool digit = false, point = false, exponent = false, expSign = false, expDigit = false;
  std::size_t i = AStart;
  for (; i < n; ++i) {
    const char c = FSql[i];
    if (expDigit && !IsDigit(c)) break;
    if (expSign && !IsDigit(c)) return 0;
    if (exponent) {
      if (c == '+' || c == '-') {
        expSign = true;
      } else if (IsDigit(c)) {
        expSign = expDigit = true;
      } else {
        return 0;
      }
    } else if (c == '.') {
      if (point) return 0;
      point = true;
    } else if (IsDigit(c)) {
      digit = true;
    } else if ((c == 'E' || c == 'e') && digit) {
      exponent = true;
    } else {
      break;
    }
  }
  if (exponent && !expDigit) return 0;  // the text ended inside the exponent
  return i;
}

bool TFbSqlLexer::Next(TFbToken& AToken) {
  const std::size_t n = FSql.size();
  if (FPos >= n) return false;
  const std::size_t start = FPos;
  const char c = FSql[start];
  const char next = start + 1 < n ? FSql[start + 1] : '\0';
  TFbTokenKind kind = TFbTokenKind::Symbol;
  bool closed = true;
  std::size_t end = start + 1;
  std::size_t qEnd = 0;

  if (IsSpace(c)) {
    kind = TFbTokenKind::Space;
    while (end < n && IsSpace(FSql[end])) ++end;
  } else if (c == '-' && next == '-') {
    kind = TFbTokenKind::LineComment;
    end = FSql.find_first_of("\r\n", start + 2);
    if (end == std::string_view::npos) end = n;
  } else if (c == '/' && next == '*') {
    kind = TFbTokenKind::BlockComment;
    end = FSql.find("*/", start + 2);
    closed = end != std::string_view::npos;
    end = closed ? end + 2 : n;
  } else if (c == '\'' || c == '"') {
    kind = c == '\'' ? TFbTokenKind::String : TFbTokenKind::QuotedName;
    end = QuotedEnd(start, closed);
  } else if ((c == 'q' || c == 'Q') && next == '\'' && start + 4 < n &&
             static_cast<unsigned char>(FSql[start + 2]) >= 0x80) {
    kind = TFbTokenKind::Ambiguous;
    end = n;
  } else if ((c == 'q' || c == 'Q') && (qEnd = QStringEnd(start)) != 0) {
    kind = TFbTokenKind::QString;
    end = qEnd;
  } else if (IsDigit(c) || (c == '.' && IsDigit(next))) {
    const std::size_t numberEnd = NumberEnd(start);
    if (numberEnd != 0) {
      kind = TFbTokenKind::Number;
      end = numberEnd;
    }
  } else if (IsLetter(c)) {
    kind = TFbTokenKind::Word;
    while (end < n && IsWordChar(FSql[end])) ++end;
  }

  AToken.Kind = kind;
  AToken.Text = FSql.substr(start, end - start);
  AToken.Closed = closed;
  FPos = end;
  return true;
}

bool TFbSqlLexer::NextSignificant(TFbToken& AToken) {
  while (Next(AToken)) {
    if (AToken.Kind != TFbTokenKind::Space && AToken.Kind != TFbTokenKind::LineComment &&
        AToken.Kind != TFbTokenKind::BlockComment) {
      return true;
    }
  }
  return false;
}

std::vector<TFbToken> FbSqlTokens(std::string_view ASql) {
  std::vector<TFbToken> tokens;
  TFbSqlLexer lexer(ASql);
  TFbToken token;
  while (lexer.Next(token)) tokens.push_back(token);
  return tokens;
}

}  // namespace vantiso
