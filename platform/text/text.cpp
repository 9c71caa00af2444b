#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/failure.h"
#include "platform/text/win1252_table.h"

namespace vantiso {

std::string Joined(const std::vector<std::string>& AParts, std::string_view ASeparator) {
  std::string joined;
  for (const std::string& part : AParts) {
    if (!joined.empty()) joined += ASeparator;
    joined += part;
  }
  return joined;
}

namespace {

constexpr bool IsTrimmed(char AChar) { return static_cast<unsigned char>(AChar) <= 32; }

constexpr char ToAsciiUpper(char AChar) {
  return (AChar >= 'a' && AChar <= 'z') ? static_cast<char>(AChar - 'a' + 'A') : AChar;
}

constexpr char ToAsciiLower(char AChar) {
  return (AChar >= 'A' && AChar <= 'Z') ? static_cast<char>(AChar - 'A' + 'a') : AChar;
}

constexpr bool IsContinuation(unsigned char AByte) { return (AByte & 0xC0) == 0x80; }

// Length of the run of ASCII bytes at the start of [ABegin, AEnd). Request bodies and most
// database text are nearly all ASCII, so eight bytes are tested at a time.
std::size_t AsciiRun(const unsigned char* ABegin, const unsigned char* AEnd) {
  const unsigned char* p = ABegin;
  while (AEnd - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    p += 8;
  }
  while (p != AEnd && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - ABegin);
}

}  // namespace

std::string_view TrimControls(std::string_view AText) {
  std::size_t begin = 0;
  std::size_t end = AText.size();
  while (begin < end && IsTrimmed(AText[begin])) ++begin;
  while (end > begin && IsTrimmed(AText[end - 1])) --end;
  return AText.substr(begin, end - begin);
}

std::string AsciiUpper(std::string_view AText) {
  std::string result(AText);
  for (char& c : result) c = ToAsciiUpper(c);
  return result;
}

std::string AsciiLower(std::string_view AText) {
  std::string result(AText);
  for (char& c : result) c = ToAsciiLower(c);
  return result;
}

bool EqualsIgnoringAsciiCase(std::string_view A, std::string_view B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(),
                    [](char a, char b) { return ToAsciiLower(a) == ToAsciiLower(b); });
}

bool ContainsIgnoringAsciiCase(std::string_view AText, std::string_view ANeedle) {
  const auto found = std::search(AText.begin(), AText.end(), ANeedle.begin(), ANeedle.end(),
                                 [](char a, char b) { return ToAsciiLower(a) == ToAsciiLower(b); });
  return found != AText.end() || ANeedle.empty();
}

std::string_view PrefixUtf16(std::string_view AText, std::size_t AUnits) {
  std::size_t pos = 0;
  std::size_t units = 0;
  while (pos < AText.size()) {
    const auto lead = static_cast<unsigned char>(AText[pos]);
    std::size_t length = 1;
    std::size_t charUnits = 1;
    if (lead >= 0xF0) {
      length = 4;
      charUnits = 2;  // a surrogate pair in UTF-16
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (units + charUnits > AUnits) break;
    units += charUnits;
    // Text that is not valid UTF-8 is outside the contract; stay inside the buffer regardless.
    pos += std::min(length, AText.size() - pos);
  }
  return AText.substr(0, pos);
}

namespace {

// Length of the valid UTF-8 sequence that begins at the non-ASCII byte at AAt, 0 when none does.
std::size_t Utf8SequenceAt(const unsigned char* AAt, const unsigned char* AEnd) {
  const unsigned char lead = *AAt;
  // The second byte's range carries the rules against overlong forms (E0, F0), encoded
  // surrogates (ED) and code points above U+10FFFF (F4); the rest are plain continuations.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;  // a stray continuation byte, C0/C1 (always overlong) or F5..FF
  }
  if (static_cast<std::size_t>(AEnd - AAt) < length) return 0;
  if (AAt[1] < low || AAt[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(AAt[i])) return 0;
  }
  return length;
}

}  // namespace

bool IsValidUtf8(std::string_view ABytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
  const auto* const end = p + ABytes.size();
  while (p != end) {
    p += AsciiRun(p, end);
    if (p == end) break;
    const std::size_t length = Utf8SequenceAt(p, end);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

std::string ValidUtf8(std::string_view ABytes) {
  if (IsValidUtf8(ABytes)) return std::string(ABytes);
  std::string out;
  out.reserve(ABytes.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(ABytes.data());
  const auto* const end = p + ABytes.size();
  while (p != end) {
    const std::size_t run = AsciiRun(p, end);
    out.append(reinterpret_cast<const char*>(p), run);
    p += run;
    if (p == end) break;
    std::size_t length = Utf8SequenceAt(p, end);
    if (length != 0) {
      out.append(reinterpret_cast<const char*>(p), length);
    } else {
      // One replacement for the lead byte and the continuation bytes that follow it.
      out += "\xEF\xBF\xBD";
      length = 1;
      while (p + length != end && length < 4 && IsContinuation(p[length])) ++length;
    }
    p += length;
  }
  return out;
}

std::string_view DecodeUtf8Body(std::string_view ABytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (ABytes.starts_with(kBom)) ABytes.remove_prefix(kBom.size());
  if (!IsValidUtf8(ABytes)) {
    throw TFailure("No mapping for the Unicode character exists in the target multi-byte code page",
                   kKindEncoding, TFailureCause::BadRequest);
  }
  return ABytes;
}

void AppendWin1252AsUtf8(std::string& AOut, std::string_view ABytes) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(ABytes.data());
  const auto* const end = begin + ABytes.size();
  const auto* p = begin;
  while (p != end) {
    const std::size_t run = AsciiRun(p, end);
    AOut.append(reinterpret_cast<const char*>(p), run);
    p += run;
    for (; p != end && *p >= 0x80; ++p) {
      const win1252::TUtf8Char& utf8 = win1252::kToUtf8[*p];
      AOut.append(utf8.Bytes, utf8.Len);
    }
  }
}

std::string Win1252ToUtf8(std::string_view ABytes) {
  std::string result;
  result.reserve(ABytes.size());
  AppendWin1252AsUtf8(result, ABytes);
  return result;
}

std::string Utf8ToWin1252(std::string_view AText) {
  if (std::all_of(AText.begin(), AText.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(AText);
  }
  std::string result;
  result.reserve(AText.size());
  std::size_t i = 0;
  while (i < AText.size()) {
    const auto lead = static_cast<unsigned char>(AText[i]);
    char32_t code = 0;
    std::size_t length = 0;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07;
      length = 4;
    }
    bool valid = length > 0 && i + length <= AText.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(AText[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      result.push_back('?');
      ++i;
      continue;
    }
    i += length;
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
      result.push_back(static_cast<char>(code));
      continue;
    }
    const auto& high = win1252::detail::kHighControls;
    const auto found = std::find(high.begin(), high.end(), static_cast<char16_t>(code));
    result.push_back(code <= 0xFFFF && found != high.end()
                         ? static_cast<char>(0x80 + (found - high.begin()))
                         : '?');
  }
  return result;
}

namespace {

// The code point of the valid UTF-8 sequence of ALength bytes at AAt.
char32_t DecodeSequence(const unsigned char* AAt, std::size_t ALength) {
  char32_t code = AAt[0] & (0x7F >> ALength);
  for (std::size_t i = 1; i < ALength; ++i) code = (code << 6) | (AAt[i] & 0x3F);
  return code;
}

// The characters above U+007F that a text view may start a new line at, keep for its own marks
// (Qt's document marks frames with U+FDD0 and U+FDD1) or use to show the rest of the line in
// another order: with any of them, a value could make a line read as one the service never wrote.
bool IsLineBreakingOrReordering(char32_t ACode) {
  return (ACode >= 0x80 && ACode <= 0x9F)                          // C1 controls, NEL among them
         || ACode == 0x2028 || ACode == 0x2029                     // line and paragraph separators
         || (ACode >= 0xFDD0 && ACode <= 0xFDEF)                   // non-characters
         || (ACode & 0xFFFE) == 0xFFFE                             // the last two of every plane
         || ACode == 0x061C || ACode == 0x200E || ACode == 0x200F  // bidirectional marks
         || (ACode >= 0x202A && ACode <= 0x202E)                   // embeddings and overrides
         || (ACode >= 0x2066 && ACode <= 0x2069);                  // isolates
}

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& AOut, char32_t ACode, int ADigits) {
  for (int shift = 4 * (ADigits - 1); shift >= 0; shift -= 4) AOut += kHex[(ACode >> shift) & 0xF];
}

}  // namespace

std::string EscapeControls(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  const auto* p = reinterpret_cast<const unsigned char*>(AText.data());
  const auto* const end = p + AText.size();
  while (p != end) {
    const unsigned char code = *p;
    if (code >= 0x80) {
      const std::size_t length = Utf8SequenceAt(p, end);
      if (length == 0) {
        out += static_cast<char>(code);
        ++p;
        continue;
      }
      const char32_t character = DecodeSequence(p, length);
      if (!IsLineBreakingOrReordering(character)) {
        out.append(reinterpret_cast<const char*>(p), length);
      } else if (character <= 0xFFFF) {
        out += "\\u";
        AppendHex(out, character, 4);
      } else {
        out += "\\U";
        AppendHex(out, character, 8);
      }
      p += length;
      continue;
    }
    if (code >= 0x20 && code != 0x7F) {
      out += static_cast<char>(code);
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      AppendHex(out, code, 2);
    }
    ++p;
  }
  return out;
}

std::string CutForLog(std::string_view AValue, std::size_t AMaxBytes) {
  if (AValue.size() <= AMaxBytes) return std::string(AValue);
  // Back to the start of the character that the limit falls in; a UTF-8 sequence has at most
  // three continuation bytes, so bytes that are not UTF-8 cut at most three short.
  std::size_t cut = AMaxBytes;
  for (int back = 0; back < 3 && cut > 0 && IsContinuation(static_cast<unsigned char>(AValue[cut]));
       ++back) {
    --cut;
  }
  if (IsContinuation(static_cast<unsigned char>(AValue[cut]))) cut = AMaxBytes;
  return std::string(AValue.substr(0, cut)) + "… (cortado, " + std::to_string(AValue.size()) +
         " bytes)";
}

}  // namespace vantiso
