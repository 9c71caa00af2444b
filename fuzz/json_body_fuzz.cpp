// The request body as the query route reads it: decoding, parsing, and the member rule. Checks
// that every member text handed on is valid UTF-8 and that a number keeps its text as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/failure.h"
#include "platform/json/json_reader.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantiso;
  const std::string_view bytes(reinterpret_cast<const char*>(AData), ASize);
  std::string_view text;
  try {
    text = DecodeUtf8Body(bytes);
  } catch (const TFailure&) {
    return 0;
  }
  const auto object = ParseJsonObject(text);
  if (!object) return 0;
  for (const TJsonMember& member : object->Members) {
    if (!IsValidUtf8(member.Name) || !IsValidUtf8(member.Text)) std::abort();
    if (member.Kind == TJsonKind::Number && text.find(member.Text) == std::string_view::npos) {
      std::abort();
    }
    try {
      MemberAsText(*object, member.Name, "HOST");
    } catch (const TFailure& failure) {
      if (member.Kind != TJsonKind::Object && member.Kind != TJsonKind::Array) std::abort();
      if (failure.Kind() != kKindJson) std::abort();
    }
  }
  return 0;
}
