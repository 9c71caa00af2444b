// TFbWatchdog enforces a time limit on the operations of one database attachment: the thread
// that runs them arms it before each operation and disarms it afterwards; a thread of the
// watchdog's own, started by the first Arm and joined by the destructor, calls the cancel
// callback when an armed deadline passes, and calls it again to force the matter when the
// operation is still running a grace period later. An abort check, while one is set, is polled
// by the same thread: once it says so, the armed operation is cancelled the same way, and so is
// every later one until the check is cleared. Arm, Disarm, SetAbortCheck and ClearAbortCheck
// belong to one thread at a time; Aborted may be read from any thread.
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
  // Runs on the watchdog's thread; true: stop what runs now, and what would run next.
  using TAbortCheck = std::function<bool()>;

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

  // Runs once per row fetched, so it is a clock read and one atomic store. Without a limit (zero
  // or less) it only arms for the abort check, and does nothing when none is set.
  void Arm();
  // Arms with a limit of its own (shorter than the usual one), for the calls that end what an
  // operation left (freeing a statement, ending a transaction, detaching): they must not wait
  // long on a server that has gone silent, and the abort check does not cut them short, since
  // they leave the attachment clean for the next operation.
  void Arm(std::chrono::milliseconds ALimit);
  // Ends the watch. Any cancel call has returned by then, so none reaches a later operation
  // through this watchdog.
  TOutcome Disarm();

  // From now on ACheck is called every AInterval until ClearAbortCheck; clears Aborted.
  void SetAbortCheck(TAbortCheck ACheck, std::chrono::milliseconds AInterval);
  // Returns once no check call is running; the check is never called again, and Aborted is
  // false.
  void ClearAbortCheck();
  // Whether the abort check has said to stop since it was set.
  bool Aborted() const { return FAborted.load(std::memory_order_acquire); }
  // How often the abort check runs; zero while none is set.
  std::chrono::milliseconds CheckInterval() const;

 private:
  static constexpr int64_t kDisarmed = 0;
  static constexpr int64_t kCancelled = -1;
  static constexpr int64_t kForced = -2;
  // Armed for the abort check only: no deadline of its own.
  static constexpr int64_t kNoDeadline = INT64_MAX;

  void StartThread();
  void Run();
  // Polls the abort check when it is due (under FLock); returns when it next is.
  int64_t PollAbortCheck(int64_t ANow);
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
  std::atomic<bool> FAborted{false};
  // Whether the armed operation ends when the abort check says so (Arm without a limit of its
  // own); stored before the deadline that publishes it.
  std::atomic<bool> FAbortable{true};
  // Whether an abort check is set, for Arm, which takes no lock.
  std::atomic<bool> FWatching{false};
  // Held by the watchdog while it claims a deadline and calls the cancel callback.
  std::mutex FCancelLock;

  // Guarded by FLock; FWake wakes the thread for the destructor, a new abort check and a short
  // limit. The check is called under FLock, so that ClearAbortCheck can wait for it.
  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  TAbortCheck FAbortCheck;
  std::chrono::milliseconds FCheckInterval{0};
  int64_t FNextCheck = 0;

  // Started by the first Arm or SetAbortCheck (on the owner's thread); joined by the destructor.
  std::thread FThread;
};

}  // namespace vantiso::fb
