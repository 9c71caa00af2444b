// The text conversions: Windows-1252 round trips, the UTF-8 checks agree with each other, and the
// log escaping leaves no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantiso;
  const std::string_view bytes(reinterpret_cast<const char*>(AData), ASize);

  const std::string utf8 = Win1252ToUtf8(bytes);
  if (!IsValidUtf8(utf8) || Utf8ToWin1252(utf8) != bytes) std::abort();

  const bool valid = IsValidUtf8(bytes);
  const std::string repaired = ValidUtf8(bytes);
  if (!IsValidUtf8(repaired) || (valid && repaired != bytes)) std::abort();
  bool decoded = true;
  try {
    DecodeUtf8Body(bytes);
  } catch (const TFailure&) {
    decoded = false;
  }
  const bool bom = bytes.starts_with("\xEF\xBB\xBF");
  if (decoded != IsValidUtf8(bom ? bytes.substr(3) : bytes)) std::abort();

  const std::string escaped = EscapeControls(bytes);
  for (char c : escaped) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  // NEL, the line and paragraph separators and a right-to-left override, as UTF-8.
  for (const char* breaking : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAE"}) {
    if (valid && escaped.find(breaking) != std::string::npos) std::abort();
  }
  const std::string cut = CutForLog(bytes, ASize % 300);
  if (valid && !IsValidUtf8(cut)) std::abort();
  if (valid) {
    const std::string_view prefix = PrefixUtf16(bytes, ASize % 64);
    if (!bytes.starts_with(prefix) || !IsValidUtf8(prefix)) std::abort();
  }
  const std::string upper = AsciiUpper(bytes);
  if (upper.size() != bytes.size() || !EqualsIgnoringAsciiCase(upper, bytes)) std::abort();
  return 0;
}
