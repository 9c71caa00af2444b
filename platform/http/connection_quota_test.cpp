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

}  // namespace
}  // namespace vantiso
