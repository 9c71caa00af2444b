#include "service/rate_limiter.h"

#include <cstdlib>

namespace vantiso {

TRateLimiter::TVerdict TRateLimiter::Admit(const std::string& AAddress) {
  const auto now = FClock();
  std::lock_guard<std::mutex> lock(FLock);
  auto count = FRequestsPerIP.find(AAddress);
  int32_t c = 1;
  if (count != FRequestsPerIP.end()) {
    c = count->second;
    auto last = FLastRequestTime.find(AAddress);
    if (last != FLastRequestTime.end()) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - last->second).count();
      // Whole seconds, remainder dropped: 60.9 s is still within the window.
      if (std::llabs(elapsed) / 1000 > FWindow.count()) c = 0;
    }
    ++c;
    if (c > FLimit) return {false, c};
    count->second = c;
  } else {
    FRequestsPerIP.emplace(AAddress, 1);
  }
  FLastRequestTime[AAddress] = now;
  return {true, c};
}

}  // namespace vantiso
