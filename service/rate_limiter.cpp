#include "service/rate_limiter.h"

#include <algorithm>

namespace vantiso {

bool TRateLimiter::WindowPassed(TTime ALast, TTime ANow) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ALast).count();
  // Whole seconds, remainder dropped: 60.9 s is still within the window.
  return elapsed / 1000 > FWindow.count();
}

int32_t TRateLimiter::RetryAfter(TTime ALast, TTime ANow) const {
  // WindowPassed holds from the first whole second past the window on.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ALast).count();
  const int64_t wait = (FWindow.count() + 1) * 1000 - elapsed;
  return static_cast<int32_t>(std::max<int64_t>(1, (wait + 999) / 1000));
}

void TRateLimiter::Prune(TTime ANow) {
  std::erase_if(FAddresses,
                [&](const auto& AEntry) { return WindowPassed(AEntry.second.LastAccepted, ANow); });
  FPruneAt = std::max(kFirstPrune, 2 * FAddresses.size());
  FLastPrune = ANow;
}

std::size_t TRateLimiter::Size() {
  std::lock_guard<std::mutex> lock(FLock);
  return FAddresses.size();
}

TRateLimiter::TVerdict TRateLimiter::Admit(const std::string& AAddress) {
  const auto now = FClock();
  std::lock_guard<std::mutex> lock(FLock);
  if (FAddresses.size() >= FPruneAt || WindowPassed(FLastPrune, now)) Prune(now);
  const auto [entry, isNew] = FAddresses.try_emplace(AAddress, TAddressState{0, now});
  TAddressState& state = entry->second;
  // A first request is always accepted; a known address's count starts afresh once its window
  // has passed.
  const int32_t count = isNew || WindowPassed(state.LastAccepted, now) ? 1 : state.Count + 1;
  if (!isNew && count > FLimit) return {false, count, RetryAfter(state.LastAccepted, now)};
  state = {count, now};
  return {true, count};
}

}  // namespace vantiso
