// TJsonWriter appends compact JSON text to one caller-owned buffer, in the system's text form:
// no white space, "/" escaped as "\/", non-ASCII characters written unchanged (UTF-8), other
// control characters as \u00XX, doubles with 17 significant digits. It does not check that
// calls are well nested. Not thread-safe; one writer per buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vantiso {

class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& AOut) : FOut(AOut) {}

  // The buffer may hold at most AMaxBytes in all (what it held before included). A write that
  // would take it past them throws TFailure of cause TooLarge before it appends anything, so the
  // text is never escaped or copied beyond the limit. Near the limit the buffer grows to the limit
  // at once: a doubling there would hold the old text and its copy together, up to twice the
  // limit. Default: no limit.
  void SetLimit(std::size_t AMaxBytes) { FLimit = AMaxBytes; }
  std::size_t Limit() const { return FLimit; }

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next value written is this key's value.
  void Key(std::string_view AKey);
  // The same, for a key prepared once and written many times: AQuotedKey is the whole
  // "key": text, as KeyText makes it.
  void RawKey(std::string_view AQuotedKey);

  void String(std::string_view AUtf8);
  // Text in Windows-1252 (the database connection's character set), converted on the way.
  void StringWin1252(std::string_view ABytes);
  // A Windows-1252 string that arrives in parts (a BLOB's segments): BeginString, any number of
  // StringPartWin1252, EndString. Each part is checked against the limit as it comes.
  void BeginString();
  void StringPartWin1252(std::string_view ABytes);
  void EndString();
  // Bytes as upper-case hexadecimal digits, two per byte.
  void StringHex(std::string_view ABytes);
  void Int(int64_t AValue);
  void Double(double AValue);  // NaN and infinities are written as null
  void Bool(bool AValue);
  void Null();

  std::string& Out() { return FOut; }

 private:
  void Separate();
  std::size_t Comma() const { return FNeedComma ? 1 : 0; }
  // Makes room for ABytes more, within the limit (see SetLimit).
  void Room(std::size_t ABytes) {
    if (FOut.size() + ABytes > FLimit || FOut.capacity() - FOut.size() < ABytes) Grow(ABytes);
  }
  // The same for AText escaped (AWin1252: converted from Windows-1252 as well), plus AExtra.
  void RoomForText(std::string_view AText, bool AWin1252, std::size_t AExtra);
  void Grow(std::size_t ABytes);

  std::string& FOut;
  bool FNeedComma = false;
  std::size_t FLimit = std::numeric_limits<std::size_t>::max();
};

// A key as Key writes it, quotes, escapes and colon included, for RawKey.
std::string KeyText(std::string_view AKey);

// The double in the system's text form, for callers that need it outside a document.
void AppendJsonDouble(std::string& AOut, double AValue);

}  // namespace vantiso
