#include "platform/http/connection_quota.h"

#include <gtest/gtest.h>

#include <vector>

namespace vantiso {
namespace {

using TVerdict = TConnectionQuota::TVerdict;

TEST(TConnectionQuotaTest, LimitsPerAddressAndInTotalUntilTicketsAreDropped) {
  TConnectionQuota Quota(2, 3);
  std::vector<TConnectionQuota::TTicket> Held;
  Held.push_back(Quota.Admit("10.0.0.1"));
  Held.push_back(Quota.Admit("10.0.0.1"));
  EXPECT_EQ(Quota.Admit("10.0.0.1").Verdict(), TVerdict::AddressFull);
  Held.push_back(Quota.Admit("::1"));
  EXPECT_EQ(Quota.Admit("10.0.0.2").Verdict(), TVerdict::TotalFull);
  for (const auto& Ticket : Held) EXPECT_TRUE(Ticket.Admitted());
  // Refused tickets hold nothing.
  EXPECT_EQ(Quota.OpenConnections(), 3);

  Held.erase(Held.begin());  // one of 10.0.0.1's connections closes
  EXPECT_EQ(Quota.OpenConnections(), 2);
  TConnectionQuota::TTicket Again = Quota.Admit("10.0.0.1");
  EXPECT_TRUE(Again.Admitted());
  // A moved ticket releases its place once, when its last owner drops it.
  TConnectionQuota::TTicket Moved = std::move(Again);
  Again = {};
  EXPECT_EQ(Quota.OpenConnections(), 3);
  Moved = {};
  Held.clear();
  EXPECT_EQ(Quota.OpenConnections(), 0);
  EXPECT_TRUE(Quota.Admit("10.0.0.1").Admitted());
}

// Hosts off this machine never take the loopback share; loopback peers may take any place left.
TEST(TConnectionQuotaTest, NetworkPeersCannotTakeTheLoopbackShare) {
  TConnectionQuota Quota(2, 5, 2);
  std::vector<TConnectionQuota::TTicket> Held;
  for (const char* Address : {"10.0.0.1", "10.0.0.2", "2001:db8::1"}) {
    Held.push_back(Quota.Admit(Address));
    EXPECT_TRUE(Held.back().Admitted()) << Address;
  }
  EXPECT_EQ(Quota.Admit("10.0.0.3").Verdict(), TVerdict::TotalFull);
  for (const char* Address : {"127.0.0.1", "::1"}) {
    Held.push_back(Quota.Admit(Address));
    EXPECT_TRUE(Held.back().Admitted()) << Address;
  }
  EXPECT_EQ(Quota.Admit("127.0.0.1").Verdict(), TVerdict::TotalFull);

  // A network place given back is a network place again, and loopback peers may use it too.
  Held.erase(Held.begin());
  Held.push_back(Quota.Admit("127.0.0.1"));
  EXPECT_TRUE(Held.back().Admitted());
  EXPECT_EQ(Quota.Admit("10.0.0.3").Verdict(), TVerdict::TotalFull);
  Held.pop_back();
  EXPECT_TRUE(Quota.Admit("10.0.0.3").Admitted());
}

// One host may take any address of its /64, so each /64 has one per-address limit.
TEST(TConnectionQuotaTest, IPv6PeersOfOneSlash64ShareOneLimit) {
  TConnectionQuota Quota(2, 100);
  std::vector<TConnectionQuota::TTicket> Held;
  Held.push_back(Quota.Admit("2001:db8:0:1::1"));
  Held.push_back(Quota.Admit("2001:db8:0:1:a:b:c:d"));
  for (const char* Address : {"2001:db8:0:1:ffff::2", "2001:0db8:0000:0001::3%eth0"}) {
    EXPECT_EQ(Quota.Admit(Address).Verdict(), TVerdict::AddressFull) << Address;
  }
  EXPECT_TRUE(Quota.Admit("2001:db8:0:2::1").Admitted());
  // Loopback peers are this machine's programs, each counted on its own.
  Held.push_back(Quota.Admit("::1"));
  Held.push_back(Quota.Admit("::1"));
  EXPECT_EQ(Quota.Admit("::1").Verdict(), TVerdict::AddressFull);
  EXPECT_TRUE(Quota.Admit("::2").Admitted());
}

TEST(TConnectionQuotaTest, PeerKeysAndLoopback) {
  struct TCase {
    const char* Address;
    const char* Key;
    bool Loopback;
  };
  const TCase Cases[] = {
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
  for (const TCase& Case : Cases) {
    EXPECT_EQ(PeerKey(Case.Address), Case.Key) << Case.Address;
    EXPECT_EQ(IsLoopbackAddress(Case.Address), Case.Loopback) << Case.Address;
  }
}

}  // namespace
}  // namespace vantiso
