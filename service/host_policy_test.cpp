#include "service/host_policy.h"

#include <gtest/gtest.h>

namespace vantiso {
namespace {

TEST(HostPolicy, AllowsAddressesLocalhostAndThisMachineOnly) {
  const THostPolicy policy({"Estacao-07.loja.local"});
  const struct {
    const char* Name;
    const char* Host;
    bool Allowed;
  } cases[] = {
      {"absent", "", true},
      {"localhost_port", "localhost:8080", true},
      {"localhost_capitals", "LOCALHOST", true},
      {"localhost_trailing_dot", "localhost.:8080", true},
      {"under_localhost", "app.localhost:8080", true},
      {"loopback_port", "127.0.0.1:8080", true},
      {"lan_address", "192.168.0.10", true},
      {"ipv6_loopback", "[::1]:8080", true},
      {"ipv6_without_port", "[fe80::1]", true},
      {"machine_name", "estacao-07:8080", true},
      {"machine_full_name", "ESTACAO-07.loja.local", true},
      {"surrounding_blanks", " localhost:8080 ", true},
      {"rebound_name", "evil.example:8080", false},
      {"rebound_without_port", "evil.example", false},
      {"localhost_as_prefix", "localhost.evil.example", false},
      {"machine_name_as_prefix", "estacao-07.evil.example", false},
      {"other_machine_under_domain", "estacao-08.loja.local", false},
      {"short_ipv4", "127.1", false},
      {"ipv4_leading_zero", "010.0.0.1", false},
      {"ipv4_part_too_big", "256.0.0.1", false},
      {"ipv6_full", "[2001:DB8:0:0:0:0:0:1]:8080", true},
      {"ipv6_ipv4_tail", "[::ffff:192.168.0.10]", true},
      {"ipv6_two_compressions", "[1::2::3]", false},
      {"ipv6_nine_groups", "[1:2:3:4:5:6:7:8:9]", false},
      {"ipv6_long_group", "[12345::1]", false},
      {"ipv6_zone", "[fe80::1%eth0]", false},
      {"ipv4_with_extra_label", "127.0.0.1.evil.example", false},
      {"bare_ipv6", "::1", false},
      {"unclosed_bracket", "[::1:8080", false},
      {"bracketed_name", "[localhost]", false},
      {"bad_port", "localhost:80a", false},
      {"empty_port", "localhost:", false},
      {"long_port", "localhost:808080", false},
      {"port_only", ":8080", false},
      {"userinfo", "evil@localhost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.IsAllowed(c.Host), c.Allowed) << c.Name;
  }
}

TEST(HostPolicy, WithoutMachineNamesOnlyAddressesAndLocalhost) {
  const THostPolicy policy({"", " "});
  EXPECT_TRUE(policy.IsAllowed("localhost"));
  EXPECT_TRUE(policy.IsAllowed("10.0.0.1:8080"));
  EXPECT_FALSE(policy.IsAllowed("estacao"));
  EXPECT_FALSE(policy.IsAllowed("."));
}

}  // namespace
}  // namespace vantiso
