// The Windows-1252 to UTF-8 table shared by the text helpers and the JSON writer, which both
// convert one byte at a time on hot paths. Internal to the platform libraries; constant data,
// safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace vantiso::win1252 {

// The UTF-8 form of one Windows-1252 byte: Len bytes of Bytes are used.
struct TUtf8Char {
  std::uint8_t Len = 0;
  char Bytes[3] = {};
};

namespace detail {

// Code points of bytes 0x80..0x9F; the five unassigned bytes stand for the C1 control of the
// same number, as the Windows conversion functions map them.
inline constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr TUtf8Char Encode(char32_t ACode) {
  TUtf8Char result;
  if (ACode < 0x80) {
    result.Len = 1;
    result.Bytes[0] = static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    result.Len = 2;
    result.Bytes[0] = static_cast<char>(0xC0 | (ACode >> 6));
    result.Bytes[1] = static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    result.Len = 3;
    result.Bytes[0] = static_cast<char>(0xE0 | (ACode >> 12));
    result.Bytes[1] = static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    result.Bytes[2] = static_cast<char>(0x80 | (ACode & 0x3F));
  }
  return result;
}

constexpr std::array<TUtf8Char, 256> BuildTable() {
  std::array<TUtf8Char, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char32_t code = (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : byte;
    table[byte] = Encode(code);
  }
  return table;
}

}  // namespace detail

inline constexpr std::array<TUtf8Char, 256> kToUtf8 = detail::BuildTable();

}  // namespace vantiso::win1252
