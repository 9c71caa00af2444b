#include "platform/json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/text/win1252_table.h"

namespace vantiso {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

// For each byte: 0 when it is written as itself, otherwise the letter after the backslash
// ('u' for the \u00XX form). Bytes 0x80 and above are parts of UTF-8 characters and stay as
// they are.
constexpr std::array<char, 256> BuildEscapes() {
  std::array<char, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  table['/'] = '/';
  return table;
}

constexpr std::array<char, 256> kEscapes = BuildEscapes();

void AppendEscape(std::string& AOut, unsigned char AByte, char AEscape) {
  if (AEscape == 'u') {
    const char text[6] = {'\\', 'u', '0', '0', kHexLower[AByte >> 4], kHexLower[AByte & 0xF]};
    AOut.append(text, sizeof text);
  } else {
    const char text[2] = {'\\', AEscape};
    AOut.append(text, sizeof text);
  }
}

// Copies runs of bytes that need no escape with one append each: most text has none.
void AppendEscaped(std::string& AOut, std::string_view AText) {
  const char* p = AText.data();
  const char* const end = p + AText.size();
  const char* run = p;
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    AOut.append(run, static_cast<std::size_t>(p - run));
    AppendEscape(AOut, byte, escape);
    run = p + 1;
  }
  AOut.append(run, static_cast<std::size_t>(end - run));
}

void AppendEscapedWin1252(std::string& AOut, std::string_view ABytes) {
  const char* p = ABytes.data();
  const char* const end = p + ABytes.size();
  const char* run = p;
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) {
      AOut.append(run, static_cast<std::size_t>(p - run));
      const win1252::TUtf8Char& utf8 = win1252::kToUtf8[byte];
      AOut.append(utf8.Bytes, utf8.Len);
      run = p + 1;
      continue;
    }
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    AOut.append(run, static_cast<std::size_t>(p - run));
    AppendEscape(AOut, byte, escape);
    run = p + 1;
  }
  AOut.append(run, static_cast<std::size_t>(end - run));
}

// 128-bit arithmetic, a GCC extension, for the exact products below.
__extension__ using TUint128 = unsigned __int128;

constexpr int kMaxFastPower = 22;  // 2^53 * 10^22 < 2^127

constexpr std::array<TUint128, kMaxFastPower + 1> BuildPowersOfTen() {
  std::array<TUint128, kMaxFastPower + 1> powers{};
  powers[0] = 1;
  for (int i = 1; i <= kMaxFastPower; ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}

constexpr std::array<TUint128, kMaxFastPower + 1> kPowersOfTen = BuildPowersOfTen();
constexpr uint64_t kDigits17Low = 10'000'000'000'000'000;  // 10^16
constexpr uint64_t kDigits17High = kDigits17Low * 10;      // 10^17

// The 17 significant digits of AValue (finite, positive) and the decimal exponent of the first,
// rounded half to even from the exact binary value, as to_chars in scientific form with 16
// decimals gives them. Ryu's general method behind to_chars spends most of the time of a row
// of numbers; for 1e-6 <= AValue < 1e17, which holds nearly every value a database gives,
// AValue times a power of ten is exact in 128 bits, and a shift and a compare round it.
bool Digits17Exact(double AValue, uint64_t& ADigits, int& AExponent) {
  uint64_t bits = 0;
  std::memcpy(&bits, &AValue, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  if (biased == 0) return false;  // subnormal: far below the range
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int binaryExponent = biased - 1075;  // AValue = mantissa * 2^binaryExponent
  // floor(log2(AValue) * log10(2)), which is the decimal exponent or one below it.
  int exponent = ((binaryExponent + 52) * 78913) >> 18;
  for (int attempt = 0; attempt < 2; ++attempt, ++exponent) {
    const int power = 16 - exponent;
    if (power < 0 || power > kMaxFastPower || binaryExponent > 0 || binaryExponent < -127) {
      return false;
    }
    const TUint128 scaled = TUint128{mantissa} * kPowersOfTen[power];
    const int shift = -binaryExponent;
    TUint128 digits = shift == 0 ? scaled : scaled >> shift;
    if (digits >= kDigits17High) continue;  // the estimate was one below
    if (shift > 0) {
      const TUint128 remainder = scaled - (digits << shift);
      const TUint128 half = TUint128{1} << (shift - 1);
      if (remainder > half || (remainder == half && (digits & 1) != 0)) ++digits;
    }
    if (digits < kDigits17Low) return false;  // cannot happen: the estimate is never above
    AExponent = exponent;
    ADigits = static_cast<uint64_t>(digits);
    if (ADigits == kDigits17High) {  // 9.99...95 rounded up to the next power of ten
      ADigits = kDigits17Low;
      ++AExponent;
    }
    return true;
  }
  return false;
}

}  // namespace

void TJsonWriter::Separate() {
  if (FNeedComma) FOut.push_back(',');
}

void TJsonWriter::BeginObject() {
  Separate();
  FOut.push_back('{');
  FNeedComma = false;
}

void TJsonWriter::EndObject() {
  FOut.push_back('}');
  FNeedComma = true;
}

void TJsonWriter::BeginArray() {
  Separate();
  FOut.push_back('[');
  FNeedComma = false;
}

void TJsonWriter::EndArray() {
  FOut.push_back(']');
  FNeedComma = true;
}

void TJsonWriter::Key(std::string_view AKey) {
  Separate();
  FOut.push_back('"');
  AppendEscaped(FOut, AKey);
  FOut.append("\":", 2);
  FNeedComma = false;
}

void TJsonWriter::RawKey(std::string_view AQuotedKey) {
  Separate();
  FOut.append(AQuotedKey);
  FNeedComma = false;
}

std::string KeyText(std::string_view AKey) {
  std::string text;
  TJsonWriter(text).Key(AKey);
  return text;
}

void TJsonWriter::String(std::string_view AUtf8) {
  Separate();
  FOut.push_back('"');
  AppendEscaped(FOut, AUtf8);
  FOut.push_back('"');
  FNeedComma = true;
}

void TJsonWriter::StringWin1252(std::string_view ABytes) {
  Separate();
  FOut.push_back('"');
  AppendEscapedWin1252(FOut, ABytes);
  FOut.push_back('"');
  FNeedComma = true;
}

void TJsonWriter::StringHex(std::string_view ABytes) {
  Separate();
  const std::size_t start = FOut.size();
  FOut.resize(start + 2 + 2 * ABytes.size());
  char* out = FOut.data() + start;
  *out++ = '"';
  for (const char c : ABytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = kHexUpper[byte >> 4];
    *out++ = kHexUpper[byte & 0xF];
  }
  *out = '"';
  FNeedComma = true;
}

void TJsonWriter::Int(int64_t AValue) {
  Separate();
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, AValue);
  FOut.append(text, static_cast<std::size_t>(result.ptr - text));
  FNeedComma = true;
}

void TJsonWriter::Double(double AValue) {
  Separate();
  AppendJsonDouble(FOut, AValue);
  FNeedComma = true;
}

void TJsonWriter::Bool(bool AValue) {
  Separate();
  if (AValue) {
    FOut.append("true", 4);
  } else {
    FOut.append("false", 5);
  }
  FNeedComma = true;
}

void TJsonWriter::Null() {
  Separate();
  FOut.append("null", 4);
  FNeedComma = true;
}

void AppendJsonDouble(std::string& AOut, double AValue) {
  // JSON has no text for them; null is what browsers' JSON.stringify writes too.
  if (!std::isfinite(AValue)) {
    AOut.append("null", 4);
    return;
  }
  if (AValue == 0) {  // zero, of either sign
    AOut.append("0.0", 3);
    return;
  }
  const bool negative = std::signbit(AValue);
  // The exponent below is the one of the rounded value (9.99...e-15 that rounds up is written
  // 1E-14, not 10E-15).
  char digits[17];
  int exponent = 0;
  uint64_t exact = 0;
  if (Digits17Exact(std::fabs(AValue), exact, exponent)) {
    for (int i = 16; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + exact % 10);
      exact /= 10;
    }
  } else {
    char sci[32];
    const auto converted =
        std::to_chars(sci, sci + sizeof sci, std::fabs(AValue), std::chars_format::scientific, 16);
    const char* p = sci;
    digits[0] = *p;
    std::memcpy(digits + 1, p + 2, 16);  // skip the "."
    p += 18;                             // now at "e"
    const bool exponentNegative = p[1] == '-';
    for (p += 2; p != converted.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (exponentNegative) exponent = -exponent;
  }
  int count = 17;
  while (count > 1 && digits[count - 1] == '0') --count;

  char text[32];
  char* out = text;
  if (negative) *out++ = '-';
  if (exponent >= 0 && exponent <= 16) {
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *out++ = i < count ? digits[i] : '0';
    *out++ = '.';
    if (count > whole) {
      std::memcpy(out, digits + whole, static_cast<std::size_t>(count - whole));
      out += count - whole;
    } else {
      *out++ = '0';
    }
  } else if (exponent < 0 && exponent >= -4) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    out += count;
  } else {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
      out += count - 1;
    }
    *out++ = 'E';
    out = std::to_chars(out, text + sizeof text, exponent).ptr;
  }
  AOut.append(text, static_cast<std::size_t>(out - text));
}

}  // namespace vantiso
