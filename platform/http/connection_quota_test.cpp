#include "platform/http/connection_quota.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantiso {
namespace {

using TVerdict = TConnectionQuota::TVerdict;

TEST(TConnectionQuotaTest, LimitsPerAddressAndInTotalUntilTicketsAreDropped) {
  TConnectionQuota quota(2, 3);
  std::vector<TConnectionQuota::TTicket> held;
  held.push_back(quota.Admit("10.0.0.1"));
  held.push_back(quota.Admit("10.0.0.1"));
  EXPECT_EQ(quota.Admit("10.0.0.1").Verdict(), TVerdict::AddressFull);
  held.push_back(quota.Admit("::1"));
  EXPECT_EQ(quota.Admit("10.0.0.2").Verdict(), TVerdict::TotalFull);
  for (const auto& ticket : held) EXPECT_TRUE(ticket.Admitted());
  // Refused tickets hold nothing.
  EXPECT_EQ(quota.OpenConnections(), 3);

  held.erase(held.begin());  // one of 10.0.0.1's connections closes
  EXPECT_EQ(quota.OpenConnections(), 2);
  TConnectionQuota::TTicket again = quota.Admit("10.0.0.1");
  EXPECT_TRUE(again.Admitted());
  // A moved ticket releases its place once, when its last owner drops it.
  TConnectionQuota::TTicket moved = std::move(again);
  again = {};
  EXPECT_EQ(quota.OpenConnections(), 3);
  moved = {};
  held.clear();
  EXPECT_EQ(quota.OpenConnections(), 0);
  EXPECT_TRUE(quota.Admit("10.0.0.1").Admitted());
}

// Hosts off this machine never take the loopback share; loopback peers may take any place left.
TEST(TConnectionQuotaTest, NetworkPeersCannotTakeTheLoopbackShare) {
  TConnectionQuota quota(2, 5, 2);
  std::vector<TConnectionQuota::TTicket> held;
  for (const char* address : {"10.0.0.1", "10.0.0.2", "2001:db8::1"}) {
    held.push_back(quota.Admit(address));
    EXPECT_TRUE(held.back().Admitted()) << address;
  }
  EXPECT_EQ(quota.Admit("10.0.0.3").Verdict(), TVerdict::TotalFull);
  for (const char* address : {"127.0.0.1", "::1"}) {
    held.push_back(quota.Admit(address));
    EXPECT_TRUE(held.back().Admitted()) << address;
  }
  EXPECT_EQ(quota.Admit("127.0.0.1").Verdict(), TVerdict::TotalFull);

  // A network place given back is a network place again, and loopback peers may use it too.
  held.erase(held.begin());
  held.push_back(quota.Admit("127.0.0.1"));
  EXPECT_TRUE(held.back().Admitted());
  EXPECT_EQ(quota.Admit("10.0.0.3").Verdict(), TVerdict::TotalFull);
  held.pop_back();
  EXPECT_TRUE(quota.Admit("10.0.0.3").Admitted());
}

// One host may take any address of its /64, so each /64 has one per-address limit.
TEST(TConnectionQuotaTest, IPv6PeersOfOneSlash64ShareOneLimit) {
  TConnectionQuota quota(2, 100);
  std::vector<TConnectionQuota::TTicket> held;
  held.push_back(quota.Admit("2001:db8:0:1::1"));
  held.push_back(quota.Admit("2001:db8:0:1:a:b:c:d"));
  for (const char* address : {"2001:db8:0:1:ffff::2", "2001:0db8:0000:0001::3%eth0"}) {
    EXPECT_EQ(quota.Admit(address).Verdict(), TVerdict::AddressFull) << address;
  }
  EXPECT_TRUE(quota.Admit("2001:db8:0:2::1").Admitted());
  // Loopback peers are this machine's programs, each counted on its own.
  held.push_back(quota.Admit("::1"));
  held.push_back(quota.Admit("::1"));
  EXPECT_EQ(quota.Admit("::1").Verdict(), TVerdict::AddressFull);
  EXPECT_TRUE(quota.Admit("::2").Admitted());
}

TEST(TConnectionQuotaTest, PeerKeysAndLoopback) {
  struct TCase {
    const char* Address;
    const char* Key;
    bool Loopback;
  };
  const TCase cases[] = {
      {"192.168.0.10", "192.168.0.10", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.1.2.3", "127.1.2.3", true},
      {"::1", "0:0:0:0::/64", true},
      {"::", "0:0:0:0::/64", false},
      {"::2", "0:0:0:0::/64", false},
      {"::ffff:127.0.0.1", "127.0.0.1", true},
      {"::ffff:10.0.0.1", "10.0.0.1", false},
      {"fe80::1%eth0", "fe80:0:0:0::/64", false},
      {"2001:DB8:0:1:2:3:4:5", "2001:db8:0:1::/64", false},
      {"2001:db8:1234:5678::", "2001:db8:1234:5678::/64", false},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4::/64", false},
      // Text that is no address keys only itself.
      {"1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7:8:9", false},
      {"1::2::3", "1::2::3", false},
      {"12345::", "12345::", false},
      {"1:2:3:4:5:6:7:1.2.3.4", "1:2:3:4:5:6:7:1.2.3.4", false},
      {"::1.2.3", "::1.2.3", false},
      {"g::1", "g::1", false},
  };
  for (const TCase& testCase : cases) {
    EXPECT_EQ(PeerKey(testCase.Address), testCase.Key) << testCase.Address;
    EXPECT_EQ(IsLoopbackAddress(testCase.Address), testCase.Loopback) << testCase.Address;
  }
}

}  // namespace
}  // namespace vantiso
