#include "platform/json/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/failure.h"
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

// The longest a byte becomes: \u00XX.
constexpr std::size_t kMostPerByte = 6;

// For each byte, how many bytes it becomes in a string: as UTF-8 text (AWin1252 false) or as
// Windows-1252 text converted to UTF-8.
constexpr std::array<unsigned char, 256> BuildSizes(bool AWin1252) {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    const char escape = kEscapes[c];
    table[c] = escape == 0 ? 1 : escape == 'u' ? 6 : 2;
    if (AWin1252 && c >= 0x80) table[c] = win1252::kToUtf8[c].Len;
  }
  return table;
}

constexpr std::array<unsigned char, 256> kUtf8Sizes = BuildSizes(false);
constexpr std::array<unsigned char, 256> kWin1252Sizes = BuildSizes(true);

std::size_t EscapedSize(std::string_view AText, bool AWin1252) {
  const std::array<unsigned char, 256>& sizes = AWin1252 ? kWin1252Sizes : kUtf8Sizes;
  std::size_t size = 0;
  for (const char c : AText) size += sizes[static_cast<unsigned char>(c)];
  return size;
}

// Where escaped text goes: the end of a string (the writer, which has made room first), or
// memory the caller has made room in (the Put functions).
struct TAppendSink {
  std::string& Out;
  void Put(const char* AText, std::size_t ASize) { Out.append(AText, ASize); }
  void Put(const win1252::TUtf8Char& AChar) { Out.append(AChar.Bytes, AChar.Len); }
};

struct TPointerSink {
  char* Out;
  void Put(const char* AText, std::size_t ASize) {
    if (ASize == 0) return;  // an empty text may have no storage at all
    std::memcpy(Out, AText, ASize);
    Out += ASize;
  }
  // All three bytes, a fixed-size copy: the room counted for the byte (six) holds them.
  void Put(const win1252::TUtf8Char& AChar) {
    std::memcpy(Out, AChar.Bytes, sizeof AChar.Bytes);
    Out += AChar.Len;
  }
};

template <class TSink>
void PutEscape(TSink& AOut, unsigned char AByte, char AEscape) {
  if (AEscape == 'u') {
    const char text[6] = {'\\', 'u', '0', '0', kHexLower[AByte >> 4], kHexLower[AByte & 0xF]};
    AOut.Put(text, sizeof text);
  } else {
    const char text[2] = {'\\', AEscape};
    AOut.Put(text, sizeof text);
  }
}

// Copies runs of bytes that need no escape with one Put each: most text has none.
template <class TSink>
void PutEscaped(TSink& AOut, std::string_view AText) {
  const char* p = AText.data();
  const char* const end = p + AText.size();
  const char* run = p;
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    AOut.Put(run, static_cast<std::size_t>(p - run));
    PutEscape(AOut, byte, escape);
    run = p + 1;
  }
  AOut.Put(run, static_cast<std::size_t>(end - run));
}

template <class TSink>
void PutEscapedWin1252(TSink& AOut, std::string_view ABytes) {
  const char* p = ABytes.data();
  const char* const end = p + ABytes.size();
  const char* run = p;
  for (; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte >= 0x80) {
      AOut.Put(run, static_cast<std::size_t>(p - run));
      AOut.Put(win1252::kToUtf8[byte]);
      run = p + 1;
      continue;
    }
    const char escape = kEscapes[byte];
    if (escape == 0) continue;
    AOut.Put(run, static_cast<std::size_t>(p - run));
    PutEscape(AOut, byte, escape);
    run = p + 1;
  }
  AOut.Put(run, static_cast<std::size_t>(end - run));
}

void AppendEscaped(std::string& AOut, std::string_view AText) {
  TAppendSink sink{AOut};
  PutEscaped(sink, AText);
}

void AppendEscapedWin1252(std::string& AOut, std::string_view ABytes) {
  TAppendSink sink{AOut};
  PutEscapedWin1252(sink, ABytes);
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
    // Up to 10^19 the power fits 64 bits: one 64 by 64 multiplication, the usual case.
    const TUint128 scaled = power <= 19
                                ? TUint128{mantissa} * static_cast<uint64_t>(kPowersOfTen[power])
                                : TUint128{mantissa} * kPowersOfTen[power];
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

static_assert(std::endian::native == std::endian::little, "the digits below are little-endian");

// AValue (below 10^8) as exactly eight digits at AOut, all at once in one 64-bit word: split
// into two four-digit halves in 32-bit lanes, each into two-digit quarters in 16-bit lanes, each
// into digits in bytes, by multiplying with the reciprocals of 100 and 10 (exact in these
// ranges), then made ASCII. The first digits land in the lowest bytes, which come first in
// memory.
void PutDigits8(char* AOut, uint32_t AValue) {
  uint64_t lanes = (AValue / 10000) | (uint64_t{AValue % 10000} << 32);
  uint64_t high = ((lanes * 10486) >> 20) & 0x0000007F0000007F;  // each lane / 100
  lanes = high | ((lanes - 100 * high) << 16);
  high = ((lanes * 103) >> 10) & 0x000F000F000F000F;  // each lane / 10
  lanes = high | ((lanes - 10 * high) << 8);
  lanes |= 0x3030303030303030;
  std::memcpy(AOut, &lanes, sizeof lanes);
}

// The 17 digits of AValue (below 10^17) at AOut, leading zeros included: the first, then two
// blocks of eight.
void PutDigits17(char* AOut, uint64_t AValue) {
  const auto high = static_cast<uint32_t>(AValue / 100'000'000);  // 9 digits
  const auto low = static_cast<uint32_t>(AValue % 100'000'000);   // 8 digits
  AOut[0] = static_cast<char>('0' + high / 100'000'000);
  PutDigits8(AOut + 1, high % 100'000'000);
  PutDigits8(AOut + 9, low);
}

// Writes AValue in the system's text form at AOut (at most kJsonDoubleMost bytes); returns the
// end.
char* FormatDouble(char* AOut, double AValue);

}  // namespace

void TJsonWriter::Grow(std::size_t ABytes) {
  const std::size_t needed = FOut.size() + ABytes;
  if (needed > FLimit) {
    throw TFailure("The JSON text would be longer than " + std::to_string(FLimit) + " bytes",
                   kKindException, TFailureCause::TooLarge);
  }
  const std::size_t capacity = FOut.capacity();
  if (needed <= capacity) return;
  // Growing copies the text into new memory while the old is still held: from half the limit on,
  // the buffer grows to the limit in one step, so that the two together never hold more than the
  // limit. (Room reserved and never written costs no resident memory.)
  std::size_t wanted = std::max(needed, capacity * 2);
  if (FLimit != std::numeric_limits<std::size_t>::max() && wanted > FLimit / 2) {
    wanted = std::max(needed, FLimit);
  }
  FOut.reserve(wanted);
}

// Most strings are far from the limit and the buffer's end: six bytes per byte then fit, and the
// exact size is counted only when they might not.
void TJsonWriter::RoomForText(std::string_view AText, bool AWin1252, std::size_t AExtra) {
  const std::size_t most = AExtra + kMostPerByte * AText.size();
  if (FOut.size() + most <= FLimit && FOut.capacity() - FOut.size() >= most) return;
  Grow(AExtra + EscapedSize(AText, AWin1252));
}

void TJsonWriter::Separate() {
  if (FNeedComma) FOut.push_back(',');
}

void TJsonWriter::BeginObject() {
  Room(Comma() + 1);
  Separate();
  FOut.push_back('{');
  FNeedComma = false;
}

void TJsonWriter::EndObject() {
  Room(1);
  FOut.push_back('}');
  FNeedComma = true;
}

void TJsonWriter::BeginArray() {
  Room(Comma() + 1);
  Separate();
  FOut.push_back('[');
  FNeedComma = false;
}

void TJsonWriter::EndArray() {
  Room(1);
  FOut.push_back(']');
  FNeedComma = true;
}

void TJsonWriter::Key(std::string_view AKey) {
  RoomForText(AKey, false, Comma() + 3);
  Separate();
  FOut.push_back('"');
  AppendEscaped(FOut, AKey);
  FOut.append("\":", 2);
  FNeedComma = false;
}

void TJsonWriter::RawKey(std::string_view AQuotedKey) {
  Room(Comma() + AQuotedKey.size());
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
  RoomForText(AUtf8, false, Comma() + 2);
  Separate();
  FOut.push_back('"');
  AppendEscaped(FOut, AUtf8);
  FOut.push_back('"');
  FNeedComma = true;
}

void TJsonWriter::StringWin1252(std::string_view ABytes) {
  RoomForText(ABytes, true, Comma() + 2);
  Separate();
  FOut.push_back('"');
  AppendEscapedWin1252(FOut, ABytes);
  FOut.push_back('"');
  FNeedComma = true;
}

void TJsonWriter::BeginString() {
  Room(Comma() + 1);
  Separate();
  FOut.push_back('"');
  FNeedComma = false;
}

void TJsonWriter::StringPartWin1252(std::string_view ABytes) {
  RoomForText(ABytes, true, 0);
  AppendEscapedWin1252(FOut, ABytes);
}

void TJsonWriter::StringPart(std::string_view AUtf8) {
  RoomForText(AUtf8, false, 0);
  AppendEscaped(FOut, AUtf8);
}

void TJsonWriter::EndString() {
  Room(1);
  FOut.push_back('"');
  FNeedComma = true;
}

void TJsonWriter::StringHex(std::string_view ABytes) {
  Room(Comma() + 2 + 2 * ABytes.size());
  Separate();
  const std::size_t start = FOut.size();
  FOut.resize(start + 2 + 2 * ABytes.size());
  PutJsonStringHex(FOut.data() + start, ABytes);
  FNeedComma = true;
}

void TJsonWriter::Int(int64_t AValue) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, AValue);
  const auto size = static_cast<std::size_t>(result.ptr - text);
  Room(Comma() + size);
  Separate();
  FOut.append(text, size);
  FNeedComma = true;
}

void TJsonWriter::Double(double AValue) {
  char text[kJsonDoubleMost];
  const auto size = static_cast<std::size_t>(FormatDouble(text, AValue) - text);
  Room(Comma() + size);
  Separate();
  FOut.append(text, size);
  FNeedComma = true;
}

void TJsonWriter::Bool(bool AValue) {
  Room(Comma() + (AValue ? 4 : 5));
  Separate();
  if (AValue) {
    FOut.append("true", 4);
  } else {
    FOut.append("false", 5);
  }
  FNeedComma = true;
}

void TJsonWriter::Null() {
  Room(Comma() + 4);
  Separate();
  FOut.append("null", 4);
  FNeedComma = true;
}

void TJsonWriter::RawValue(std::string_view AText) {
  Room(Comma() + AText.size());
  Separate();
  FOut.append(AText);
  FNeedComma = true;
}

void AppendJsonDouble(std::string& AOut, double AValue) {
  char text[kJsonDoubleMost];
  AOut.append(text, static_cast<std::size_t>(FormatDouble(text, AValue) - text));
}

char* PutJsonInt(char* AOut, int64_t AValue) {
  return std::to_chars(AOut, AOut + kJsonIntMost, AValue).ptr;
}

char* PutJsonDouble(char* AOut, double AValue) { return FormatDouble(AOut, AValue); }

char* PutJsonString(char* AOut, std::string_view AUtf8) {
  TPointerSink sink{AOut};
  *sink.Out++ = '"';
  PutEscaped(sink, AUtf8);
  *sink.Out++ = '"';
  return sink.Out;
}

char* PutJsonStringWin1252(char* AOut, std::string_view ABytes) {
  TPointerSink sink{AOut};
  *sink.Out++ = '"';
  PutEscapedWin1252(sink, ABytes);
  *sink.Out++ = '"';
  return sink.Out;
}

char* PutJsonStringHex(char* AOut, std::string_view ABytes) {
  char* out = AOut;
  *out++ = '"';
  for (const char c : ABytes) {
    const auto byte = static_cast<unsigned char>(c);
    *out++ = kHexUpper[byte >> 4];
    *out++ = kHexUpper[byte & 0xF];
  }
  *out++ = '"';
  return out;
}

namespace {

char* FormatDouble(char* AOut, double AValue) {
  // JSON has no number for them: they are written as the strings JavaScript's Number() reads
  // back as the same values, so that a page can tell them from a missing value.
  if (!std::isfinite(AValue)) {
    const std::string_view text = std::isnan(AValue) ? std::string_view("\"NaN\"")
                                  : AValue > 0       ? std::string_view("\"Infinity\"")
                                                     : std::string_view("\"-Infinity\"");
    std::memcpy(AOut, text.data(), text.size());
    return AOut + text.size();
  }
  if (AValue == 0) {  // zero, of either sign
    std::memcpy(AOut, "0.0", 3);
    return AOut + 3;
  }
  const bool negative = std::signbit(AValue);
  // The exponent below is the one of the rounded value (9.99...e-15 that rounds up is written
  // 1E-14, not 10E-15). The 17 digits are followed by zeros, so that they can be copied in
  // blocks of a fixed size (inlined moves, where a copy of a variable size is a call), the text's
  // own digits first; kJsonDoubleMost leaves room for what such a block writes past its end.
  char digits[34];
  std::memset(digits + 17, '0', sizeof digits - 17);
  int exponent = 0;
  uint64_t exact = 0;
  if (Digits17Exact(std::fabs(AValue), exact, exponent)) {
    PutDigits17(digits, exact);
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
  while (count > 2 && digits[count - 1] == '0' && digits[count - 2] == '0') count -= 2;
  if (count > 1 && digits[count - 1] == '0') --count;

  char* out = AOut;
  if (negative) *out++ = '-';
  if (exponent >= 0 && exponent <= 16) {
    // The whole part, zeros after the digits included, then the fraction or ".0".
    const int whole = exponent + 1;
    std::memcpy(out, digits, 17);
    out += whole;
    *out++ = '.';
    if (count > whole) {
      std::memcpy(out, digits + whole, 16);
      out += count - whole;
    } else {
      *out++ = '0';
    }
  } else if (exponent < 0 && exponent >= -4) {
    std::memcpy(out, "0.000", 5);
    out += 1 - exponent;  // "0." and -exponent - 1 zeros
    std::memcpy(out, digits, 17);
    out += count;
  } else {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, 16);
      out += count - 1;
    }
    *out++ = 'E';
    out = std::to_chars(out, AOut + kJsonDoubleMost, exponent).ptr;
  }
  return out;
}

}  // namespace

}  // namespace vantiso
