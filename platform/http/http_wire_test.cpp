/*
 * Checks both directions of the wire format on plain values, with no socket or parser: ToWire
 * turns a response into a head and a body view, ToRequest turns the parts of a parsed message into
 * what a handler sees. Most tests walk a table of named cases and print the name when one fails.
 * The helpers fill in what a test does not care about, so that an expected head can be written out
 * in full. Comparing whole heads, instead of searching them, also catches a line that should not
 * be there.
 */
#include "platform/http/http_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vantiso {
namespace {

using THeaderList = std::vector<std::pair<std::string, std::string>>;

// The end of a head whose response has an empty body and a status that may carry one. Bodiless
// statuses end without the Content-Length line.
constexpr std::string_view kHeadEnd = "Content-Length: 0\r\nConnection: close\r\n\r\n";

// A response with no body and no Content-Type, so that a head shows only what a test adds.
THttpResponse BareResponse(THeaderList AHeaders = {}) {
  // The status code stays at its default, which the tests that do not set one expect to go out as
  // "200 OK".
  THttpResponse response;
  response.ContentType.clear();
  response.Headers = std::move(AHeaders);
  return response;
}

// Takes only the head, which is a string of its own. The body is a view into AResponse and would
// dangle when a caller passes a temporary, as the extra-header test does.
std::string HeadOf(const THttpResponse& AResponse) { return ToWire(AResponse, false).Head; }

// Calls ToRequest with a fixed peer address; a test that checks the address calls ToRequest
// itself.
THttpRequest RequestOf(std::string_view AMethod, THeaderList AHeaders = {}, std::string ABody = {},
                       std::string_view ATarget = "/") {
  return ToRequest(AMethod, ATarget, std::move(AHeaders), std::move(ABody), "10.0.0.1");
}

TEST(THttpWireTest, StatusLineHasTheStandardReasonPhrase) {
  const std::pair<int, const char*> cases[] = {
      {200, "HTTP/1.1 200 OK\r\n"},
      {204, "HTTP/1.1 204 No Content\r\n"},
      {400, "HTTP/1.1 400 Bad Request\r\n"},
      {403, "HTTP/1.1 403 Forbidden\r\n"},
      {404, "HTTP/1.1 404 Not Found\r\n"},
      {413, "HTTP/1.1 413 Payload Too Large\r\n"},
      {429, "HTTP/1.1 429 Too Many Requests\r\n"},
      {431, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {500, "HTTP/1.1 500 Internal Server Error\r\n"},
      {504, "HTTP/1.1 504 Gateway Timeout\r\n"},
      // Codes without a standard phrase keep their number.
      {299, "HTTP/1.1 299 Unknown\r\n"},
      {100, "HTTP/1.1 100 Continue\r\n"},
      {999, "HTTP/1.1 999 Unknown\r\n"},
      // A code that does not fit the status line's three digits goes out as 500.
      {99, "HTTP/1.1 500 Internal Server Error\r\n"},
      {1000, "HTTP/1.1 500 Internal Server Error\r\n"},
      {0, "HTTP/1.1 500 Internal Server Error\r\n"},
      {-200, "HTTP/1.1 500 Internal Server Error\r\n"},
  };
  for (const auto& [Code, StatusLine] : cases) {
    THttpResponse response = BareResponse();
    response.StatusCode = Code;
    // Bodiless codes carry no Content-Length (see ContentLengthAndBody).
    const bool bodiless = (Code >= 100 && Code < 200) || Code == 204 || Code == 304;
    // An out-of-range code is replaced before the bodiless check, so 99 ends like a 500, with
    // "Content-Length: 0", although it is below 200.
    EXPECT_EQ(HeadOf(response),
              StatusLine + std::string(bodiless ? "Connection: close\r\n\r\n" : kHeadEnd))
        << Code;
  }
}

TEST(THttpWireTest, HeadOrderIsStatusContentTypeExtrasLengthClose) {
  THttpResponse response;
  response.ContentType = "application/json";
  response.CharSet = "utf-8";
  // Content-Length counts bytes, not characters: the text has 13 characters, but in UTF-8 "ç" and
  // "ã" take two bytes each, which gives 15.
  response.Body = "{\"ok\":\"ação\"}";
  // ToWire neither merges, sorts nor trims: both X-B lines go out in their places, and " one "
  // keeps its blanks after the separator's own space.
  response.Headers = {{"X-B", "2"}, {"x-a", " one "}, {"X-B", "3"}};
  EXPECT_EQ(HeadOf(response),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "X-B: 2\r\n"
            "x-a:  one \r\n"
            "X-B: 3\r\n"
            "Content-Length: 15\r\n"
            "Connection: close\r\n\r\n");
}

TEST(THttpWireTest, ContentTypeLine) {
  struct TCase {
    const char* Name;
    std::string ContentType;
    std::string CharSet;
    const char* Line;  // empty: no Content-Type at all
  };
  // A bad character in either part drops the whole line, so lf_in_charset loses its valid type
  // too. nul_in_type passes the length 11 because a string built from the bare literal would stop
  // before the NUL.
  const TCase cases[] = {
      {"type_only", "text/html", "", "Content-Type: text/html\r\n"},
      {"with_charset", "text/plain", "utf-8", "Content-Type: text/plain; charset=utf-8\r\n"},
      {"empty_type_drops_charset", "", "utf-8", ""},
      {"cr_in_type", "text/plain\r\nX-Evil: 1", "", ""},
      {"lf_in_type", "text/plain\nX-Evil: 1", "", ""},
      {"nul_in_type", std::string("text/plain\0", 11), "", ""},
      {"lf_in_charset", "text/plain", "utf-8\nX-Evil: 1", ""},
      {"tab_in_type_kept", "text/plain;\tq=1", "", "Content-Type: text/plain;\tq=1\r\n"},
  };
  for (const TCase& testCase : cases) {
    THttpResponse response = BareResponse();
    response.ContentType = testCase.ContentType;
    response.CharSet = testCase.CharSet;
    EXPECT_EQ(HeadOf(response),
              "HTTP/1.1 200 OK\r\n" + std::string(testCase.Line) + std::string(kHeadEnd))
        << testCase.Name;
  }
}

// Each extra header is written as sent or dropped whole; it never changes the rest of the head.
TEST(THttpWireTest, ExtraHeadersTheHandlerMayNotSetAreDropped) {
  struct TCase {
    const char* Name;
    std::string HeaderName;
    std::string Value;
    bool Written;
  };
  // Reserved names are compared whole and without regard to case, so "Content-Types" and
  // "X-Connection" pass. The literals with \x01 and \x1f are split because a hex escape takes in
  // every hex digit that follows: "\x01b" would be the single character 0x1b.
  const TCase cases[] = {
      {"plain", "X-Custom", "1", true},
      {"empty_value", "X-Empty", "", true},
      {"content_type", "Content-Type", "text/evil", false},
      {"content_length_lower", "content-length", "999", false},
      {"connection_upper", "CONNECTION", "keep-alive", false},
      {"transfer_encoding", "Transfer-Encoding", "chunked", false},
      {"listener_name_as_prefix", "Content-Types", "x", true},
      {"listener_name_inside", "X-Connection", "x", true},
      {"empty_name", "", "x", false},
      // The header-injection filter: CR, LF and NUL anywhere in name or value.
      {"cr_in_value", "X-A", "a\rb", false},
      {"lf_in_value", "X-A", "a\nb", false},
      {"crlf_starts_a_header", "X-A", "a\r\nSet-Cookie: s=1", false},
      {"nul_in_value", "X-A", std::string("a\0b", 3), false},
      {"cr_in_name", "X-\rA", "1", false},
      {"lf_in_name", "X-A\n", "1", false},
      {"nul_in_name", std::string("X-\0A", 4), "1", false},
      // Other control characters pass as they are.
      {"tab_in_value", "X-A", "a\tb", true},
      {"soh_in_value", "X-A",
       "a\x01"
       "b",
       true},
      {"us_in_name",
       "X-\x1f"
       "A",
       "1", true},
      {"del_in_value", "X-A", "a\x7f", true},
      {"utf8_value", "X-A", "ação", true},
  };
  for (const TCase& testCase : cases) {
    const std::string line = testCase.HeaderName + ": " + testCase.Value + "\r\n";
    // X-Before shows that dropping a header skips that one entry and leaves its neighbour in the
    // head.
    const std::string head =
        HeadOf(BareResponse({{"X-Before", "0"}, {testCase.HeaderName, testCase.Value}}));
    EXPECT_EQ(head, "HTTP/1.1 200 OK\r\nX-Before: 0\r\n" + (testCase.Written ? line : "") +
                        std::string(kHeadEnd))
        << testCase.Name;
  }
}

TEST(THttpWireTest, ContentLengthAndBody) {
  struct TCase {
    const char* Name;
    int StatusCode;
    bool WithoutBody;    // HEAD
    const char* Length;  // nullptr: no Content-Length at all
    const char* Body;
  };
  // A handler's body on a bodiless status is dropped, and so is the length: HTTP forbids
  // Content-Length on 1xx and 204, and on 304 it would describe the full answer.
  const TCase cases[] = {
      {"ok", 200, false, "5", "hello"},
      {"head_tells_the_length_without_the_body", 200, true, "5", ""},
      {"head_of_an_error", 404, true, "5", ""},
      {"no_content", 204, false, nullptr, ""},
      {"no_content_head", 204, true, nullptr, ""},
      {"not_modified", 304, false, nullptr, ""},
      {"informational", 101, false, nullptr, ""},
      {"informational_top", 199, false, nullptr, ""},
      {"reset_content_keeps_its_body", 205, false, "5", "hello"},
      {"out_of_range_sent_as_500_with_body", 42, false, "5", "hello"},
  };
  for (const TCase& testCase : cases) {
    THttpResponse response = BareResponse();
    response.StatusCode = testCase.StatusCode;
    response.Body = "hello";
    // The body in wire views response.Body, so response has to live until the last check of this
    // pass.
    const TWireResponse wire = ToWire(response, testCase.WithoutBody);
    if (testCase.Length) {
      // The line breaks on both sides pin the whole line: a length of 50 or a header whose name
      // merely ends in Content-Length would not match.
      EXPECT_NE(wire.Head.find("\r\nContent-Length: " + std::string(testCase.Length) + "\r\n"),
                std::string::npos)
          << testCase.Name << ": " << wire.Head;
    } else {
      EXPECT_EQ(wire.Head.find("Content-Length"), std::string::npos)
          << testCase.Name << ": " << wire.Head;
    }
    EXPECT_NE(wire.Head.find("\r\nConnection: close\r\n\r\n"), std::string::npos) << testCase.Name;
    EXPECT_EQ(wire.Body, testCase.Body) << testCase.Name;
  }
}

TEST(THttpWireTest, WantsContinue) {
  struct TCase {
    const char* Name;
    unsigned Version;
    const char* Expect;
    bool Wants;
  };
  // Version is 10 * major + minor and anything from 11 up qualifies. The expectation is compared
  // whole, without regard to case but with its blanks, so one trailing space makes it a different
  // one.
  const TCase cases[] = {
      {"http_1_1", 11, "100-continue", true},
      {"any_case", 11, "100-CONTINUE", true},
      {"later_version", 20, "100-continue", true},
      {"http_1_0", 10, "100-continue", false},
      {"no_expect", 11, "", false},
      {"other_expectation", 11, "200-ok", false},
      {"not_trimmed", 11, "100-continue ", false},
  };
  for (const TCase& testCase : cases) {
    EXPECT_EQ(WantsContinue(testCase.Version, testCase.Expect), testCase.Wants) << testCase.Name;
  }
}

TEST(THttpWireTest, MethodIsAsSentAndOverriddenForExactlyPost) {
  struct TCase {
    const char* Name;
    const char* Method;
    THeaderList Headers;
    const char* Seen;
  };
  // The names are tried in a fixed order, X-HTTP-Method-Override, X-HTTP-Method,
  // X-METHOD-OVERRIDE, whatever the order of arrival. For each name only its first field counts:
  // in first_of_a_name_counts that one is empty, so the "get" behind it is never looked at and the
  // method stays POST. A value that is taken is put in upper case.
  const TCase cases[] = {
      {"case_kept", "brew", {}, "brew"},
      {"lower_case_head_is_not_head", "head", {}, "head"},
      {"override", "POST", {{"X-HTTP-Method-Override", "get"}}, "GET"},
      {"x_http_method", "POST", {{"X-HTTP-Method", "delete"}}, "DELETE"},
      {"x_method_override", "POST", {{"X-METHOD-OVERRIDE", "Put"}}, "PUT"},
      {"names_in_any_case", "POST", {{"x-method-override", "patch"}}, "PATCH"},
      {"lower_case_post_is_not_post", "post", {{"X-HTTP-Method", "get"}}, "post"},
      {"override_wins_whatever_the_order",
       "POST",
       {{"X-HTTP-Method", "patch"}, {"x-http-method-override", "get"}},
       "GET"},
      {"empty_one_skipped",
       "POST",
       {{"X-HTTP-Method-Override", ""}, {"X-HTTP-Method", "options"}},
       "OPTIONS"},
      {"first_of_a_name_counts", "POST", {{"X-HTTP-Method", ""}, {"X-HTTP-Method", "get"}}, "POST"},
      {"ignored_on_get", "GET", {{"X-HTTP-Method-Override", "post"}}, "GET"},
      {"ignored_on_put", "PUT", {{"X-HTTP-Method-Override", "get"}}, "PUT"},
  };
  for (const TCase& testCase : cases) {
    EXPECT_EQ(RequestOf(testCase.Method, testCase.Headers).Method, testCase.Seen) << testCase.Name;
  }
}

TEST(THttpWireTest, PathIsTheTargetUpToTheFirstQuestionMark) {
  // The cut is at the first question mark, so "/q?x=1?y=2" gives "/q", and a target without one is
  // kept whole. Percent escapes are not decoded: "/%41b" does not become "/Ab".
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"}, {"/a/b?x=1", "/a/b"}, {"/q?x=1?y=2", "/q"}, {"/%41b?c", "/%41b"}, {"/?only", "/"},
  };
  for (const auto& [Target, Path] : cases) {
    EXPECT_EQ(RequestOf("GET", {}, {}, Target).Path, Path) << Target;
  }
}

TEST(THttpWireTest, FormUrlEncodedBodyIsNotHandedOn) {
  struct TCase {
    const char* Name;
    THeaderList Headers;
    std::string Body;
    bool HasBody;
  };
  const std::string json = "{\"sql\":\"SELECT 1\",\"database\":\"x\"}";
  // The type is cut at ';', trimmed and compared whole without regard to case. form_padded
  // therefore still counts as a form, while the name with a trailing 2 does not. empty_body has no
  // form type; its HasBody is false because the flag follows from the body being non-empty.
  const TCase cases[] = {
      {"form", {{"Content-Type", "application/x-www-form-urlencoded"}}, json, false},
      {"form_with_charset",
       {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}},
       json,
       false},
      {"form_upper", {{"CONTENT-TYPE", "APPLICATION/X-WWW-FORM-URLENCODED"}}, json, false},
      {"form_padded", {{"Content-Type", " \tapplication/x-www-form-urlencoded\t ;x"}}, json, false},
      {"form_longer_name", {{"Content-Type", "application/x-www-form-urlencoded2"}}, json, true},
      {"first_content_type_decides",
       {{"Content-Type", "application/json"},
        {"Content-Type", "application/x-www-form-urlencoded"}},
       json,
       true},
      {"json", {{"Content-Type", "application/json"}}, json, true},
      {"text", {{"Content-Type", "text/plain"}}, json, true},
      {"text_with_charset", {{"Content-Type", "text/plain; charset=utf-8"}}, json, true},
      {"no_content_type", {}, json, true},
      {"empty_body", {{"Content-Type", "application/json"}}, "", false},
  };
  for (const TCase& testCase : cases) {
    THttpRequest request = RequestOf("POST", testCase.Headers, testCase.Body);
    EXPECT_EQ(request.HasBody, testCase.HasBody) << testCase.Name;
    // A held-back body must be empty as well as flagged, so code that reads Body without asking
    // HasBody gets no form data either.
    EXPECT_EQ(request.Body, testCase.HasBody ? testCase.Body : "") << testCase.Name;
    // Only the body is held back; the headers still say what was sent.
    EXPECT_EQ(request.Headers, testCase.Headers) << testCase.Name;
  }
}

TEST(THttpWireTest, HeadersAndAddressPassThroughAsSent) {
  // The blanks around "two" must survive: ToRequest stores values untouched, and trimming is left
  // to the lookup by Header. The list is passed as a copy, which keeps this one for the
  // comparison.
  const THeaderList headers = {{"Host", "t"}, {"x-second", " two "}, {"X-First", "1"}};
  THttpRequest request = ToRequest("GET", "/a?b", headers, {}, "::1");
  EXPECT_EQ(request.Headers, headers);
  EXPECT_EQ(request.RemoteAddress, "::1");
  EXPECT_FALSE(request.HasBody);
}

}  // namespace
}  // namespace vantiso
