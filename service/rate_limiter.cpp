#include "service/rate_limiter.h"

#include <algorithm>
#include <cstdlib>

namespace vantiso {

bool TRateLimiter::WindowPassed(std::chrono::system_clock::time_point ALast,
                                std::chrono::system_clock::time_point ANow) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ALast).count();
  // Whole seconds, remainder dropped: 60.9 s is still within the window.
  return std::llabs(elapsed) / 1000 > FWindow.count();
}

int32_t TRateLimiter::RetryAfter(std::chrono::system_clock::time_point ALast,
                                 std::chrono::system_clock::time_point ANow) const {
  // WindowPassed holds from the first whole second past the window on (a clock set back since
  // ALast waits that much longer).
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ALast).count();
  const int64_t wait = (FWindow.count() + 1) * 1000 - elapsed;
  return static_cast<int32_t>(std::max<int64_t>(1, (wait + 999) / 1000));
}

void TRateLimiter::Prune(std::chrono::system_clock::time_point ANow) {
  for (auto it = FLastRequestTime.begin(); it != FLastRequestTime.end();) {
    if (WindowPassed(it->second, ANow)) {
      FRequestsPerIP.erase(it->first);
      it = FLastRequestTime.erase(it);
    } else {
      ++it;
    }
  }
  FPruneAt = std::max(kFirstPrune, 2 * FLastRequestTime.size());
  FLastPrune = ANow;
}

std::size_t TRateLimiter::Size() {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequestsPerIP.size();
}

TRateLimiter::TVerdict TRateLimiter::Admit(const std::string& AAddress) {
  const auto now = FClock();
  std::lock_guard<std::mutex> lock(FLock);
  if (FRequestsPerIP.size() >= FPruneAt || WindowPassed(FLastPrune, now)) Prune(now);
  auto count = FRequestsPerIP.find(AAddress);
  int32_t c = 1;
  if (count != FRequestsPerIP.end()) {
    c = count->second;
    auto last = FLastRequestTime.find(AAddress);
    if (last != FLastRequestTime.end() && WindowPassed(last->second, now)) c = 0;
    ++c;
    if (c > FLimit) {
      return {false, c,
              last != FLastRequestTime.end() ? RetryAfter(last->second, now)
                                             : static_cast<int32_t>(FWindow.count() + 1)};
    }
    count->second = c;
  } else {
    FRequestsPerIP.emplace(AAddress, 1);
  }
  FLastRequestTime[AAddress] = now;
  return {true, c};
}

}  // namespace vantiso
