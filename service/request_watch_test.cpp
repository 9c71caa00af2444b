#include "service/request_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vantiso {
namespace {

using namespace std::chrono_literals;

// The reason decides the answer (no answer for a client that left, the stop failure, a time-out),
// so when several hold at once the order is the rule: the client, then the stop, then the ceiling.
TEST(RequestWatch, NamesTheFirstReasonInTheOrderClientStopCeiling) {
  const struct {
    const char* Name;
    bool ClientGone;
    bool Stopping;
    bool CeilingPassed;
    TAbortReason Reason;
  } cases[] = {
      {"nothing", false, false, false, TAbortReason::None},
      {"client_gone", true, false, false, TAbortReason::ClientGone},
      {"stopping", false, true, false, TAbortReason::Stopping},
      {"ceiling", false, false, true, TAbortReason::Ceiling},
      {"client_gone_while_stopping", true, true, true, TAbortReason::ClientGone},
      {"stopping_past_the_ceiling", false, true, true, TAbortReason::Stopping},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::function<bool()> clientGone = [&c] { return c.ClientGone; };
    const std::atomic<int64_t> stopAt{c.Stopping ? SteadyNanoseconds() : INT64_MAX};
    TRequestWatch watch(clientGone, stopAt);
    watch.StartCeiling(c.CeilingPassed ? 0ms : 1h);
    EXPECT_EQ(watch.Check(), c.Reason != TAbortReason::None);
    EXPECT_EQ(watch.Reason(), c.Reason);
  }
}

TEST(RequestWatch, KeepsTheFirstReasonFoundAndHasNoCeilingUntilItIsStarted) {
  bool clientGone = false;
  const std::function<bool()> clientCheck = [&clientGone] { return clientGone; };
  const std::atomic<int64_t> stopAt{INT64_MAX};
  TRequestWatch watch(clientCheck, stopAt);
  // While the request waits for its database, no ceiling runs.
  EXPECT_FALSE(watch.Check());
  watch.StartCeiling(0ms);
  EXPECT_TRUE(watch.Check());
  // A statement cancelled at its ceiling is answered as timed out even if the client leaves
  // while the cancel is on its way.
  clientGone = true;
  EXPECT_TRUE(watch.Check());
  EXPECT_EQ(watch.Reason(), TAbortReason::Ceiling);
}

}  // namespace
}  // namespace vantiso
