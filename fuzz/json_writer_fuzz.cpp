// The JSON writer against the body reader: an object written from fuzzed members must parse
// back to the same members (strings and integers exactly, doubles to the same value).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/json/json_reader.h"
#include "platform/json/json_writer.h"
#include "platform/text/text.h"

namespace {

// Reads fuzz bytes as a little program of members.
class TInput {
 public:
  TInput(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}
  bool Empty() const { return FPos >= FSize; }
  // Past the end this yields 0 rather than reading on, so a member cut short by the input still
  // decodes, and to the same result on each run.
  uint8_t Byte() { return Empty() ? 0 : FData[FPos++]; }
  template <class T>
  T Value() {
    T value{};
    // Copies what is left when the input is shorter than T; value{} has already zeroed the rest,
    // so 3 remaining bytes fill 3 of an int64_t's 8. The inner min keeps the subtraction from
    // wrapping.
    const size_t n = std::min(sizeof value, FSize - std::min(FPos, FSize));
    std::memcpy(&value, FData + FPos, n);
    FPos += n;
    return value;
  }
  std::string Text() {
    const size_t length = std::min<size_t>(Byte(), FSize - std::min(FPos, FSize));
    std::string text(reinterpret_cast<const char*>(FData + FPos), length);
    FPos += length;
    // Repaired before use, so that the text written and the text expected can be compared byte for
    // byte.
    return vantiso::ValidUtf8(text);
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantiso;
  TInput input(AData, ASize);
  // A Number with an empty Text marks a double, compared through Number; every other member is
  // compared through Text.
  struct TExpected {
    std::string Name;
    TJsonKind Kind;
    std::string Text;
    double Number = 0;
  };
  std::vector<TExpected> expected;
  std::string out;
  TJsonWriter json(out);
  json.BeginObject();
  for (int i = 0; !input.Empty() && i < 16; ++i) {
    // Distinct names, so that the first-occurrence rule keeps every member.
    const std::string name = "k" + std::to_string(i) + ":" + input.Text();
    json.Key(name);
    // A lone input byte 0 gives the name "k0:", then a spent Byte() picks case 0 and an empty
    // string.
    switch (input.Byte() % 5) {
      case 0: {
        const std::string value = input.Text();
        json.String(value);
        expected.push_back({name, TJsonKind::String, value});
        break;
      }
      case 1: {
        const auto value = input.Value<int64_t>();
        json.Int(value);
        expected.push_back({name, TJsonKind::Number, std::to_string(value)});
        break;
      }
      case 2: {
        const auto value = input.Value<double>();
        json.Double(value);
        // JSON has no number for NaN or the infinities, so these are expected back as strings.
        if (std::isfinite(value)) {
          expected.push_back({name, TJsonKind::Number, {}, value});
        } else {
          expected.push_back({name, TJsonKind::String,
                              std::isnan(value) ? "NaN"
                              : value > 0       ? "Infinity"
                                                : "-Infinity"});
        }
        break;
      }
      case 3: {
        const bool value = input.Byte() & 1;
        json.Bool(value);
        expected.push_back({name, value ? TJsonKind::True : TJsonKind::False, {}});
        break;
      }
      default:
        json.Null();
        expected.push_back({name, TJsonKind::Null, {}});
        break;
    }
  }
  json.EndObject();

  const auto object = ParseJsonObject(out);
  // Equal sizes must be settled first: the loop below indexes both lists with one i, which also
  // checks the order.
  if (!object || object->Members.size() != expected.size()) std::abort();
  for (size_t i = 0; i < expected.size(); ++i) {
    const TJsonMember& member = object->Members[i];
    if (member.Name != expected[i].Name || member.Kind != expected[i].Kind) std::abort();
    // An integer never lands here, as std::to_string gives at least one digit.
    if (member.Kind == TJsonKind::Number && expected[i].Text.empty()) {
      // Exact comparison works because NaN was expected as a string; 0.0 and -0.0 count as equal.
      if (std::strtod(member.Text.c_str(), nullptr) != expected[i].Number) std::abort();
    } else if (member.Text != expected[i].Text) {
      std::abort();
    }
  }
  return 0;
}
