// TJsonWriter appends compact JSON text to one caller-owned buffer, in the system's text form:
// no white space, "/" escaped as "\/", non-ASCII characters written unchanged (UTF-8), other
// control characters as \u00XX, doubles with 17 significant digits. It does not check that
// calls are well nested. Not thread-safe; one writer per buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantiso {

class TJsonWriter {
 public:
  explicit TJsonWriter(std::string& AOut) : FOut(AOut) {}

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
  // Bytes as upper-case hexadecimal digits, two per byte.
  void StringHex(std::string_view ABytes);
  void Int(int64_t AValue);
  void Double(double AValue);  // NaN and infinities are written as null
  void Bool(bool AValue);
  void Null();

  std::string& Out() { return FOut; }

 private:
  void Separate();

  std::string& FOut;
  bool FNeedComma = false;
};

// A key as Key writes it, quotes, escapes and colon included, for RawKey.
std::string KeyText(std::string_view AKey);

// The double in the system's text form, for callers that need it outside a document.
void AppendJsonDouble(std::string& AOut, double AValue);

}  // namespace vantiso
