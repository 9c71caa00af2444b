#include "platform/json/json_reader.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <unordered_set>

#include "platform/failure.h"

namespace vantiso {

namespace {

// Deep enough for any real request, shallow enough that hostile nesting costs little.
constexpr int kMaxDepth = 512;

// SAX events to the top-level members of an object. Returning false stops the parse, which then
// fails: that is how a root other than an object, and nesting beyond kMaxDepth, are refused
// without reading the rest of the text.
class TMemberCollector {
 public:
  explicit TMemberCollector(TJsonObject& AObject) : FObject(AObject) {}

  bool Null() { return Scalar(TJsonKind::Null, {}); }
  bool Bool(bool AValue) { return Scalar(AValue ? TJsonKind::True : TJsonKind::False, {}); }
  // With kParseNumbersAsStringsFlag every number arrives as RawNumber; the typed events exist
  // only because the reader's interface names them.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char* AText, rapidjson::SizeType ALength, bool) {
    return Scalar(TJsonKind::Number, std::string_view(AText, ALength));
  }
  bool String(const char* AText, rapidjson::SizeType ALength, bool) {
    return Scalar(TJsonKind::String, std::string_view(AText, ALength));
  }

  bool StartObject() {
    if (FDepth == 1) Take(TJsonKind::Object, {});
    return Enter();
  }
  bool Key(const char* AText, rapidjson::SizeType ALength, bool) {
    if (FDepth == 1) {
      FName.assign(AText, ALength);
      // A later occurrence of a name is ignored, whatever its value.
      FTakeNext = FSeen.insert(FName).second;
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --FDepth;
    return true;
  }

  bool StartArray() {
    if (FDepth == 0) return false;  // the root must be an object
    if (FDepth == 1) Take(TJsonKind::Array, {});
    return Enter();
  }
  bool EndArray(rapidjson::SizeType) {
    --FDepth;
    return true;
  }

 private:
  bool Enter() { return ++FDepth <= kMaxDepth; }

  bool Scalar(TJsonKind AKind, std::string_view AText) {
    if (FDepth == 0) return false;  // the root must be an object
    if (FDepth == 1) Take(AKind, AText);
    return true;
  }

  void Take(TJsonKind AKind, std::string_view AText) {
    if (!FTakeNext) return;
    FObject.Members.push_back(TJsonMember{std::move(FName), AKind, std::string(AText)});
    FTakeNext = false;
  }

  TJsonObject& FObject;
  int FDepth = 0;
  std::string FName;
  bool FTakeNext = false;
  std::unordered_set<std::string> FSeen;
};

}  // namespace

const TJsonMember* TJsonObject::Find(std::string_view AName) const {
  for (const TJsonMember& member : Members) {
    if (member.Name == AName) return &member;
  }
  return nullptr;
}

std::optional<TJsonObject> ParseJsonObject(std::string_view AUtf8) {
  // Iterative parsing keeps deep nesting off the call stack; numbers as strings keep their text.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  TJsonObject object;
  TMemberCollector collector(object);
  rapidjson::MemoryStream stream(AUtf8.data(), AUtf8.size());
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, collector);
  // The reader takes a NUL byte for the end of the text, so a NUL after the value would pass
  // unseen; the whole text must have been read.
  if (result.IsError() || stream.Tell() != AUtf8.size()) return std::nullopt;
  return object;
}

std::string MemberAsText(const TJsonObject& AObject, std::string_view AName,
                         std::string_view ADefault) {
  const TJsonMember* member = AObject.Find(AName);
  if (member == nullptr) return std::string(ADefault);
  switch (member->Kind) {
    case TJsonKind::Null:
      return std::string(ADefault);
    case TJsonKind::False:
      return "false";
    case TJsonKind::True:
      return "true";
    case TJsonKind::Number:
    case TJsonKind::String:
      return member->Text;
    case TJsonKind::Object:
      throw TFailure("Conversion from TJSONObject to string is not supported", kKindJson);
    case TJsonKind::Array:
      throw TFailure("Conversion from TJSONArray to string is not supported", kKindJson);
  }
  return std::string(ADefault);
}

}  // namespace vantiso
