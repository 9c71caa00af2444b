#include "service/origin_policy.h"

#include <gtest/gtest.h>

namespace vantiso {
namespace {

TEST(OriginPolicy, AllowsLocalAndDomainOriginsOnly) {
  const TOriginPolicy policy("exemplo.com.br");
  const struct {
    const char* Name;
    const char* Origin;
    bool Allowed;
  } cases[] = {
      {"localhost_port", "http://localhost:3000", true},
      {"capitals_with_port", "HTTP://LOCALHOST:5173", true},
      {"loopback_port_slash", "http://127.0.0.1:8000/", true},
      {"https_domain", "https://exemplo.com.br", true},
      {"subdomain", "https://app.exemplo.com.br", true},
      {"deep_subdomain", "https://a.b.c.exemplo.com.br:443/", true},
      {"domain_with_path", "https://exemplo.com.br/relatorios?x=1", false},
      {"surrounding_blanks", " \thttp://localhost \r", true},
      {"lookalike_suffix", "https://maliciousexemplo.com.br", false},
      {"domain_as_prefix", "https://exemplo.com.br.evil.com", false},
      {"null", "null", false},
      {"other_scheme", "file://localhost", false},
      {"no_scheme", "localhost:3000", false},
      {"ftp", "ftp://exemplo.com.br", false},
      {"localhost_labels", "http://localhost.evil.com", false},
      {"localhost_trailing_dot", "http://localhost.", false},
      {"localhost_under_domain", "http://localhost.exemplo.com.br", true},
      {"userinfo_localhost", "http://user@localhost", false},
      {"userinfo_loopback", "http://a@127.0.0.1:80", false},
      {"userinfo_domain", "https://x@exemplo.com.br", false},
      {"userinfo_subdomain", "https://x@app.exemplo.com.br", false},
      // Authorities a browser never writes, whose first ":" or "/" hides another host.
      {"empty_userinfo_after_port", "http://localhost:@evil.example", false},
      {"second_origin", "http://localhost:1,http://evil.example", false},
      {"port_then_userinfo", "https://exemplo.com.br:443@evil.example", false},
      {"backslash", "http://localhost\\@evil.example", false},
      {"empty_port", "http://localhost:", false},
      {"port_out_of_range", "http://localhost:65536", false},
      {"two_ports", "http://localhost:80:81", false},
      {"fragment", "https://exemplo.com.br#x", false},
      {"bracketed_ipv6", "http://[::1]:8080", false},
      {"empty_host", "http://", false},
      {"other_loopback", "http://127.0.0.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(policy.IsAllowed(c.Origin), c.Allowed);
  }
  // A request without an Origin was not sent by a page's script.
  EXPECT_TRUE(policy.IsAllowed(""));
  EXPECT_TRUE(policy.IsAllowed(" \r\n"));
}

TEST(OriginPolicy, EmptyDomainSettingMatchesNoHost) {
  const TOriginPolicy policy("");
  EXPECT_FALSE(policy.IsAllowed("http://"));
  EXPECT_FALSE(policy.IsAllowed("http://x."));
  EXPECT_FALSE(policy.IsAllowed("https://exemplo.com.br"));
  EXPECT_TRUE(policy.IsAllowed("http://localhost"));
}

}  // namespace
}  // namespace vantiso
