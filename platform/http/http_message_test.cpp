#include "platform/http/http_message.h"

#include <gtest/gtest.h>

namespace vantiso {
namespace {

TEST(THttpRequestTest, HeaderLookupIgnoresCaseTakesFirstAndTrims) {
  THttpRequest Request;
  Request.Headers = {{"Origin", " \thttp://localhost:3000 "},
                     {"X-Dup", "first"},
                     {"x-dup", "second"},
                     {"X-Empty", ""}};
  struct TCase {
    const char* Name;
    const char* Expected;
  };
  const TCase Cases[] = {
      {"origin", "http://localhost:3000"},
      {"ORIGIN", "http://localhost:3000"},
      {"X-DUP", "first"},
      {"X-Empty", ""},
      {"Absent", ""},
      {"Origi", ""},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(Request.Header(Case.Name), Case.Expected) << Case.Name;
  }
}

TEST(THttpResponseTest, SetHeaderReplacesByNameWithoutRegardToCase) {
  THttpResponse Response;
  Response.SetHeader("Access-Control-Allow-Origin", "a");
  Response.SetHeader("X-Content-Type-Options", "nosniff");
  Response.SetHeader("access-control-allow-origin", "b");
  ASSERT_EQ(Response.Headers.size(), 2u);
  EXPECT_EQ(Response.Headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(Response.Headers[0].second, "b");
  EXPECT_EQ(Response.Header("ACCESS-CONTROL-ALLOW-ORIGIN"), "b");
  EXPECT_EQ(Response.Header("Vary"), "");

  // Duplicates added by hand collapse into the one value that was set.
  Response.Headers.emplace_back("X-Content-Type-Options", "other");
  Response.SetHeader("x-content-type-options", "final");
  ASSERT_EQ(Response.Headers.size(), 2u);
  EXPECT_EQ(Response.Header("X-Content-Type-Options"), "final");
}

}  // namespace
}  // namespace vantiso
