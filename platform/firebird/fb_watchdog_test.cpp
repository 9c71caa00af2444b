#include "platform/firebird/fb_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

}  // namespace
}  // namespace vantiso::fb
