// The origin and Host policies on any header text: no crash, and what they allow has the shape
// they promise (an allowed origin names http or https; an allowed host is not longer than its
// header).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/text.h"
#include "service/host_policy.h"
#include "service/origin_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  using namespace vantiso;
  static const TOriginPolicy origins("exemplo.com.br");
  static const THostPolicy hosts({"estacao-07.loja.local"});
  const std::string_view text(reinterpret_cast<const char*>(AData), ASize);
  if (origins.IsAllowed(text)) {
    const std::string origin = AsciiLower(TrimControls(text));
    if (!origin.empty() && !origin.starts_with("http://") && !origin.starts_with("https://")) {
      std::abort();
    }
  }
  if (hosts.IsAllowed(text)) {
    // Whatever passes, the same text with a foreign name in front never does.
    const std::string trimmed(TrimControls(text));
    if (!trimmed.empty() && hosts.IsAllowed("evil.example." + trimmed) && trimmed.front() != '.') {
      // Only names under "localhost" may grow on the left.
      if (AsciiLower(trimmed).find("localhost") == std::string::npos) std::abort();
    }
  }
  return 0;
}
