#include "platform/firebird/fb_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantiso::fb {
namespace {

using namespace std::chrono_literals;

// Counts cancels and lets the test wait for the first one without timing anything.
struct TCancelProbe {
  std::mutex Lock;
  std::condition_variable Changed;
  int Count = 0;

  int Forced = 0;

  void Cancel(bool AForce) {
    {
      std::lock_guard guard(Lock);
      ++(AForce ? Forced : Count);
    }
    Changed.notify_all();
  }
  bool WaitFor(const int& ACounter) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, 60s, [&] { return ACounter > 0; });
  }
  int Cancels() {
    std::lock_guard guard(Lock);
    return Count;
  }
};

using TOutcome = TFbWatchdog::TOutcome;

TEST(FbWatchdogTest, CancelsOnceWhenTheDeadlinePasses) {
  TCancelProbe probe;
  TFbWatchdog watchdog(1ms, 1h, [&](bool AForce) { probe.Cancel(AForce); });
  watchdog.Arm();
  ASSERT_TRUE(probe.WaitFor(probe.Count));
  EXPECT_EQ(watchdog.Disarm(), TOutcome::Cancelled);
  EXPECT_EQ(probe.Cancels(), 1);
  // Disarmed, the same watchdog serves the next operation afresh.
  EXPECT_EQ(watchdog.Disarm(), TOutcome::InTime);
}

TEST(FbWatchdogTest, ForcesAnOperationThatIgnoresTheCancel) {
  TCancelProbe probe;
  TFbWatchdog watchdog(1ms, 1ms, [&](bool AForce) { probe.Cancel(AForce); });
  watchdog.Arm();
  ASSERT_TRUE(probe.WaitFor(probe.Forced));
  EXPECT_EQ(watchdog.Disarm(), TOutcome::Forced);
  EXPECT_EQ(probe.Cancels(), 1);
}

TEST(FbWatchdogTest, OperationsWithinTheLimitAreNeverCancelled) {
  TCancelProbe probe;
  TFbWatchdog watchdog(1h, 1h, [&](bool AForce) { probe.Cancel(AForce); });
  for (int i = 0; i < 10000; ++i) {
    watchdog.Arm();
    ASSERT_EQ(watchdog.Disarm(), TOutcome::InTime);
  }
  EXPECT_EQ(probe.Cancels(), 0);
}

TEST(FbWatchdogTest, ZeroLimitMeansNoLimit) {
  TCancelProbe probe;
  TFbWatchdog watchdog(0ms, 1ms, [&](bool AForce) { probe.Cancel(AForce); });
  watchdog.Arm();
  EXPECT_EQ(watchdog.Disarm(), TOutcome::InTime);
  EXPECT_EQ(probe.Cancels(), 0);
}

// The abort check cancels the armed operation long before its limit, with or without a limit of
// its own, keeps every later one from starting until it is cleared, and is never called after
// ClearAbortCheck returns.
TEST(FbWatchdogTest, AnAbortCheckCancelsTheRunningOperationAndStaysUntilCleared) {
  for (const auto limit : {1h, 0h}) {
    TCancelProbe probe;
    TFbWatchdog watchdog(limit, 1h, [&](bool AForce) { probe.Cancel(AForce); });
    std::atomic<bool> stop{false};
    std::atomic<bool> cleared{false};
    std::atomic<bool> calledAfterClear{false};
    watchdog.SetAbortCheck(
        [&] {
          if (cleared.load()) calledAfterClear = true;
          return stop.load();
        },
        1ms);
    watchdog.Arm();
    EXPECT_FALSE(watchdog.Aborted());
    stop = true;
    ASSERT_TRUE(probe.WaitFor(probe.Count));
    EXPECT_TRUE(watchdog.Aborted());
    EXPECT_EQ(watchdog.Disarm(), TOutcome::Cancelled);

    stop = false;  // sticky: the check said so once
    EXPECT_TRUE(watchdog.Aborted());
    watchdog.ClearAbortCheck();
    cleared = true;
    EXPECT_FALSE(watchdog.Aborted());
    watchdog.Arm();
    EXPECT_EQ(watchdog.Disarm(), TOutcome::InTime);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(calledAfterClear.load());
    EXPECT_EQ(probe.Cancels(), 1);
  }
}

}  // namespace
}  // namespace vantiso::fb
