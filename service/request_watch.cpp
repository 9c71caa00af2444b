#include "service/request_watch.h"

namespace vantiso {

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TRequestWatch::Check() {
  if (FReason.load() != TAbortReason::None) return true;
  const int64_t now = SteadyNanoseconds();
  TAbortReason reason = TAbortReason::None;
  if (FClientGone && FClientGone()) {
    reason = TAbortReason::ClientGone;
  } else if (now >= FStopAt.load()) {
    reason = TAbortReason::Stopping;
  } else if (now >= FCeilingAt.load()) {
    reason = TAbortReason::Ceiling;
  }
  if (reason == TAbortReason::None) return false;
  // The two threads may find a reason at once; the first one stored is the one kept.
  TAbortReason expected = TAbortReason::None;
  FReason.compare_exchange_strong(expected, reason);
  return true;
}

void TRequestWatch::StartCeiling(std::chrono::milliseconds ACeiling) {
  FCeilingAt.store(SteadyNanoseconds() +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(ACeiling).count());
}

}  // namespace vantiso
