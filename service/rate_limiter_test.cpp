#include "service/rate_limiter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantiso {
namespace {

using namespace std::chrono_literals;

struct TLimiterFixture {
  std::chrono::steady_clock::time_point now{std::chrono::hours(24 * 365 * 50)};
  TRateLimiter limiter{6000, std::chrono::seconds(60), [this] { return now; }};
};

TEST(RateLimiter, RefusesThe6001stUntilAPauseOfMoreThan60Seconds) {
  TLimiterFixture f;
  for (int i = 1; i <= 6000; ++i) {
    const TRateLimiter::TVerdict verdict = f.limiter.Admit("10.0.0.1");
    ASSERT_TRUE(verdict.Allowed) << i;
    ASSERT_EQ(verdict.Count, i);
    f.now += 5ms;
  }
  TRateLimiter::TVerdict refused = f.limiter.Admit("10.0.0.1");
  EXPECT_FALSE(refused.Allowed);
  EXPECT_EQ(refused.Count, 6001);
  // Accepted again 61 whole seconds after the last accepted request, 5 ms ago.
  EXPECT_EQ(refused.RetryAfterSeconds, 61);

  // Another address is limited on its own.
  EXPECT_TRUE(f.limiter.Admit("10.0.0.2").Allowed);
  // Addresses compare as text: the same host written otherwise is another address.
  EXPECT_TRUE(f.limiter.Admit("::ffff:10.0.0.1").Allowed);

  // Measured from the last accepted request (5 ms before the refusal): 60.9 s is still 60 whole
  // seconds, and refusals do not move the start.
  f.now += 60900ms - 5ms;
  refused = f.limiter.Admit("10.0.0.1");
  EXPECT_FALSE(refused.Allowed);
  EXPECT_EQ(refused.Count, 6001);
  // 100 ms are left: a client that waits the whole second it is told is accepted.
  EXPECT_EQ(refused.RetryAfterSeconds, 1);
  f.now += 100ms;
  EXPECT_EQ(f.limiter.Admit("10.0.0.1").Count, 1);
  // A fresh count: 5999 more are accepted, then the limit again.
  for (int i = 2; i <= 6000; ++i) ASSERT_TRUE(f.limiter.Admit("10.0.0.1").Allowed) << i;
  EXPECT_FALSE(f.limiter.Admit("10.0.0.1").Allowed);
}

TEST(RateLimiter, ForgetsAddressesIdleLongerThanTheWindowWithoutChangingAnAnswer) {
  TLimiterFixture f;
  // An address near its limit, then a flood of addresses seen once (one /64 of IPv6, say).
  for (int i = 0; i < 5999; ++i) f.limiter.Admit("10.0.0.1");
  for (int i = 0; i < 100000; ++i) {
    f.limiter.Admit("2001:db8::" + std::to_string(i));
    if (i % 1000 == 0) f.now += 1s;
  }
  // 10.0.0.1's last request lies more than 60 s back: its count starts afresh either way.
  EXPECT_EQ(f.limiter.Admit("10.0.0.1").Count, 1);

  // A minute later only the addresses seen since remain, however many came before.
  f.now += 61s;
  for (int i = 0; i < 10; ++i) f.limiter.Admit("192.0.2." + std::to_string(i));
  for (int i = 0; i < 5000; ++i) f.limiter.Admit("198.51.100.1");
  EXPECT_LE(f.limiter.Size(), 5000u);
  // A busy address inside its window keeps its count through a prune.
  f.now += 30s;
  for (int i = 0; i < 9000; ++i)
    f.limiter.Admit("203.0.113." + std::to_string(i % 250) + "/" + std::to_string(i));
  EXPECT_EQ(f.limiter.Admit("198.51.100.1").Count, 5001);
}

}  // namespace
}  // namespace vantiso
