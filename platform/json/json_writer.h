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
  // A part of a UTF-8 string; it may end inside a character that the next part completes.
  void StringPart(std::string_view AUtf8);
  void EndString();
  // Bytes as upper-case hexadecimal digits, two per byte.
  void StringHex(std::string_view ABytes);
  void Int(int64_t AValue);
  // NaN and the infinities, which JSON's numbers cannot hold, as the strings "NaN", "Infinity" and
  // "-Infinity".
  void Double(double AValue);
  void Bool(bool AValue);
  void Null();
  // Appends AText, one whole value already in this writer's text form (an object a caller put
  // together with the Put functions below), with the comma before it when one is due; past the
  // limit it throws as every other write does.
  void RawValue(std::string_view AText);

  std::string& Out() { return FOut; }

  // Where the writing stands, to come back to with Rewind.
  struct TMark {
    std::size_t Size = 0;
    bool NeedComma = false;
  };
  TMark Mark() const { return {FOut.size(), FNeedComma}; }
  // Drops what was written since AMark, and gives back the memory it took.
  void Rewind(const TMark& AMark) {
    FOut.resize(AMark.Size);
    FOut.shrink_to_fit();
    FNeedComma = AMark.NeedComma;
  }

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

// Each Put function writes one value's text at AOut, exactly as the writer's member of the same
// name would append it, and returns the end of what it wrote. AOut must have room for the most
// it may write: for a caller that reserves room for a whole run of values once (the row encoder)
// instead of checking it value by value.
// Room, not length for the double: its longest text is 24 bytes ("-1.2345678901234567E-308"),
// but its digits are copied in blocks of a fixed size that may write past the end of the text
// (what lies past the returned end is left undefined).
inline constexpr std::size_t kJsonIntMost = 20;  // "-9223372036854775808"
inline constexpr std::size_t kJsonDoubleMost = 40;
char* PutJsonInt(char* AOut, int64_t AValue);
char* PutJsonDouble(char* AOut, double AValue);
// Quotes included: at most JsonStringMost(size) bytes.
char* PutJsonString(char* AOut, std::string_view AUtf8);
char* PutJsonStringWin1252(char* AOut, std::string_view ABytes);
// Quotes included: 2 * size + 2 bytes.
char* PutJsonStringHex(char* AOut, std::string_view ABytes);
// The most a string of ABytes bytes becomes, quotes included (a control byte becomes six).
constexpr std::size_t JsonStringMost(std::size_t ABytes) { return 6 * ABytes + 2; }

}  // namespace vantiso
