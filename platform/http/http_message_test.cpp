/*
 * Checks how request and response header lists are read and changed by name: lookups ignore case
 * and give trimmed values, and setting a header leaves one entry for its name.
 */
#include "platform/http/http_message.h"

#include <gtest/gtest.h>

namespace vantiso {
namespace {

TEST(THttpRequestTest, HeaderLookupIgnoresCaseTakesFirstAndTrims) {
  THttpRequest request;
  request.Headers = {{"Origin", " \thttp://localhost:3000 "},
                     {"X-Dup", "first"},
                     {"x-dup", "second"},
                     {"X-Empty", ""}};
  struct TCase {
    const char* Name;
    const char* Expected;
  };
  // A name held with an empty value and a name not held both give "", so the result cannot tell
  // them apart. "Origi" shows that a prefix of a name does not match.
  const TCase cases[] = {
      {"origin", "http://localhost:3000"},
      {"ORIGIN", "http://localhost:3000"},
      {"X-DUP", "first"},
      {"X-Empty", ""},
      {"Absent", ""},
      {"Origi", ""},
  };
  for (const TCase& testCase : cases) {
    EXPECT_EQ(request.Header(testCase.Name), testCase.Expected) << testCase.Name;
  }
}

TEST(THttpResponseTest, SetHeaderReplacesByNameWithoutRegardToCase) {
  THttpResponse response;
  response.SetHeader("Access-Control-Allow-Origin", "a");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  // Matches entry 0 despite its case: the value becomes "b", while the place and the first
  // spelling of the name stay.
  response.SetHeader("access-control-allow-origin", "b");
  ASSERT_EQ(response.Headers.size(), 2u);
  EXPECT_EQ(response.Headers[0].first, "Access-Control-Allow-Origin");
  EXPECT_EQ(response.Headers[0].second, "b");
  EXPECT_EQ(response.Header("ACCESS-CONTROL-ALLOW-ORIGIN"), "b");
  EXPECT_EQ(response.Header("Vary"), "");

  // Duplicates added by hand collapse into the one value that was set.
  response.Headers.emplace_back("X-Content-Type-Options", "other");
  response.SetHeader("x-content-type-options", "final");
  ASSERT_EQ(response.Headers.size(), 2u);
  EXPECT_EQ(response.Header("X-Content-Type-Options"), "final");
}

}  // namespace
}  // namespace vantiso
