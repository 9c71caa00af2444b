// TFbWatchdog enforces a time limit on the operations of one database attachment: the thread
// that runs them arms it before each operation and disarms it afterwards; a thread of the
// watchdog's own, started by the first Arm and joined by the destructor, calls the cancel
// callback when an armed deadline passes, and calls it again to force the matter when the
// operation is still running a grace period later. Arm and Disarm belong to one thread at a
// time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace vantiso::fb {

class TFbWatchdog {
 public:
  // Runs on the watchdog's thread. AForce false: ask the running operation to stop; true: it
  // did not, so end it by any means (the attachment may be lost).
  using TCancel = std::function<void(bool AForce)>;

  enum class TOutcome {
    InTime,     // the operation ended before its deadline
    Cancelled,  // the deadline passed and the operation was asked to stop
    Forced,     // it did not stop within the grace period and was ended by force
  };

  TFbWatchdog(std::chrono::milliseconds ALimit, std::chrono::milliseconds AGrace, TCancel ACancel);
  ~TFbWatchdog();
  TFbWatchdog(const TFbWatchdog&) = delete;
  TFbWatchdog& operator=(const TFbWatchdog&) = delete;

  std::chrono::milliseconds Limit() const { return FLimit; }

  // Runs once per row fetched, so it is a clock read and one atomic store. Does nothing when
  // the limit is zero or less.
  void Arm();
  // Ends the watch. Any cancel call has returned by then, so none reaches a later operation
  // through this watchdog.
  TOutcome Disarm();

 private:
  static constexpr int64_t kDisarmed = 0;
  static constexpr int64_t kCancelled = -1;
  static constexpr int64_t kForced = -2;

  void Run();
  // Moves FDeadline from AFrom to ATo and, when that succeeds, calls the cancel callback; under
  // FCancelLock, so that Disarm can wait for the call to end.
  void Fire(int64_t AFrom, int64_t ATo, bool AForce);

  // Constant after construction
  const std::chrono::milliseconds FLimit;
  const std::chrono::milliseconds FGrace;
  const TCancel FCancel;

  // The armed deadline in steady-clock nanoseconds; kDisarmed; or kCancelled / kForced once
  // the watchdog has acted on the deadline.
  std::atomic<int64_t> FDeadline{kDisarmed};
  // Held by the watchdog while it claims a deadline and calls the cancel callback.
  std::mutex FCancelLock;

  // Guarded by FLock; FWake wakes the thread for the destructor only.
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;

  // Started by the first Arm (on the owner's thread); joined by the destructor.
  std::thread FThread;
};

}  // namespace vantiso::fb
