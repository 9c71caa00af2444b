/*
 * Settles a key's ended window once, in whichever of Note and Sweep meets it first: Note when the
 * key returns, Sweep when it stays silent. Both queue the unwritten count in FEnded under FLock.
 */
#include "service/refusal_log.h"

namespace vantiso {

bool TRefusalLog::Ended(const TWindow& AWindow, std::chrono::system_clock::time_point ANow) const {
  // A clock that went back ends the window too: it cannot be told how long it ran.
  return ANow < AWindow.Start || ANow - AWindow.Start >= FWindow;
}

bool TRefusalLog::Note(const std::string& AKey) {
  const auto now = FClock();
  std::lock_guard<std::mutex> lock(FLock);
  TWindow& window = FWindows[AKey];
  if (window.Seen == 0 || Ended(window, now)) {
    // Must come before the reset, which discards the count: 50 seen with 20 written queues 30.
    if (window.Seen > FWritten) FEnded.emplace_back(AKey, window.Seen - FWritten);
    window = {now, 0};
  }
  ++window.Seen;
  return window.Seen <= FWritten;
}

std::vector<std::pair<std::string, std::int64_t>> TRefusalLog::Sweep() {
  const auto now = FClock();
  std::lock_guard<std::mutex> lock(FLock);
  // Counts queued by Note skip the wait, as does a clock now behind the last sweep.
  if (FEnded.empty() && now >= FLastSweep && now - FLastSweep < FWindow) return {};
  FLastSweep = now;
  for (auto it = FWindows.begin(); it != FWindows.end();) {
    if (Ended(it->second, now)) {
      if (it->second.Seen > FWritten) FEnded.emplace_back(it->first, it->second.Seen - FWritten);
      it = FWindows.erase(it);
    } else {
      ++it;
    }
  }
  return std::exchange(FEnded, {});
}

}  // namespace vantiso
