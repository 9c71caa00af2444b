#include "platform/firebird/fb_watchdog.h"

#include <algorithm>
#include <utility>

namespace vantiso::fb {

namespace {

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t Nanoseconds(std::chrono::milliseconds AValue) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(AValue).count();
}

}  // namespace

TFbWatchdog::TFbWatchdog(std::chrono::milliseconds ALimit, std::chrono::milliseconds AGrace,
                         TCancel ACancel)
    : FLimit(ALimit), FGrace(AGrace), FCancel(std::move(ACancel)) {}

TFbWatchdog::~TFbWatchdog() {
  {
    std::lock_guard guard(FLock);
    FStop = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TFbWatchdog::StartThread() {
  if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
}

void TFbWatchdog::Arm() {
  FAbortable.store(true, std::memory_order_relaxed);
  // A limit of zero means no limit, as for the statement limit it stands for.
  if (FLimit.count() <= 0) {
    // The abort check's thread is running already; it only needs to see the operation.
    if (FWatching.load(std::memory_order_relaxed)) {
      FDeadline.store(kNoDeadline, std::memory_order_release);
    }
    return;
  }
  StartThread();
  // Release: whatever the owner set up before arming (the attachment to cancel) is visible to
  // the watchdog once it sees this deadline.
  FDeadline.store(std::max<int64_t>(SteadyNanoseconds() + Nanoseconds(FLimit), 1),
                  std::memory_order_release);
}

void TFbWatchdog::Arm(std::chrono::milliseconds ALimit) {
  StartThread();
  FAbortable.store(false, std::memory_order_relaxed);
  FDeadline.store(std::max<int64_t>(SteadyNanoseconds() + Nanoseconds(ALimit), 1),
                  std::memory_order_release);
  // Unlike the usual limit, this deadline may come before the one the thread sleeps towards.
  { std::lock_guard guard(FLock); }
  FWake.notify_all();
}

void TFbWatchdog::SetAbortCheck(TAbortCheck ACheck, std::chrono::milliseconds AInterval) {
  {
    std::lock_guard guard(FLock);
    FAbortCheck = std::move(ACheck);
    FCheckInterval = AInterval;
    FNextCheck = 0;
    FAborted.store(false, std::memory_order_release);
    FWatching.store(true, std::memory_order_relaxed);
  }
  StartThread();
  FWake.notify_all();
}

void TFbWatchdog::ClearAbortCheck() {
  std::lock_guard guard(FLock);
  FAbortCheck = nullptr;
  FCheckInterval = std::chrono::milliseconds(0);
  FAborted.store(false, std::memory_order_release);
  FWatching.store(false, std::memory_order_relaxed);
}

std::chrono::milliseconds TFbWatchdog::CheckInterval() const {
  std::lock_guard guard(FLock);
  return FCheckInterval;
}

TFbWatchdog::TOutcome TFbWatchdog::Disarm() {
  const int64_t previous = FDeadline.exchange(kDisarmed, std::memory_order_acq_rel);
  if (previous >= kDisarmed) return TOutcome::InTime;
  // The watchdog claimed the deadline under the lock and keeps it until its cancel call
  // returns; waiting for it here keeps the cancel inside the operation it was meant for.
  std::lock_guard wait(FCancelLock);
  return previous == kForced ? TOutcome::Forced : TOutcome::Cancelled;
}

void TFbWatchdog::Fire(int64_t AFrom, int64_t ATo, bool AForce) {
  std::lock_guard cancelling(FCancelLock);
  if (FDeadline.compare_exchange_strong(AFrom, ATo, std::memory_order_acq_rel)) FCancel(AForce);
}

int64_t TFbWatchdog::PollAbortCheck(int64_t ANow) {
  // With nothing to poll the thread still wakes now and then; every wake-up looks again.
  constexpr int64_t kIdleWake = 3600LL * 1000 * 1000 * 1000;
  if (!FAbortCheck) return ANow + kIdleWake;
  if (ANow >= FNextCheck) {
    if (!FAborted.load(std::memory_order_relaxed) && FAbortCheck()) {
      FAborted.store(true, std::memory_order_release);
    }
    FNextCheck = ANow + Nanoseconds(FCheckInterval);
  }
  // Once aborted it keeps waking at the same pace: an operation armed after the check said so
  // is cancelled at the next look.
  return FNextCheck;
}

void TFbWatchdog::Run() {
  const int64_t limit = Nanoseconds(FLimit);
  const int64_t grace = Nanoseconds(FGrace);
  int64_t forceAt = 0;  // when a cancelled operation that is still running gets forced
  std::unique_lock lock(FLock);
  while (!FStop) {
    int64_t wakeAt = PollAbortCheck(SteadyNanoseconds());
    const int64_t now = SteadyNanoseconds();
    const int64_t deadline = FDeadline.load(std::memory_order_acquire);
    const bool aborted =
        FAborted.load(std::memory_order_acquire) && FAbortable.load(std::memory_order_relaxed);
    if (deadline > 0 && (now >= deadline || aborted)) {
      lock.unlock();
      Fire(deadline, kCancelled, false);
      lock.lock();
      forceAt = SteadyNanoseconds() + grace;
      continue;
    }
    if (deadline == kCancelled) {
      if (now >= forceAt) {
        lock.unlock();
        Fire(kCancelled, kForced, true);
        lock.lock();
        continue;
      }
      wakeAt = std::min(wakeAt, forceAt);
    } else if (deadline > 0) {
      wakeAt = std::min(wakeAt, deadline);
    } else if (limit > 0) {
      // Arming never sends a wake-up, so that it stays cheap. It needs none: a deadline armed
      // after this look lies at least one limit from now, and one armed before it is the one
      // seen, so sleeping until the earlier of the two never oversleeps a deadline. (While a
      // cancelled operation runs, the owner cannot arm; a shorter limit wakes the thread.)
      wakeAt = std::min(wakeAt, now + limit);
    }
    FWake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wakeAt)));
  }
}

}  // namespace vantiso::fb
