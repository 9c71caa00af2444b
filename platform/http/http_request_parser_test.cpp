/*
 * Feeds raw request bytes to THttpRequestParser and checks the state, refusal status and request
 * that come out. Each test builds fresh parsers, since a parser serves one request and keeps its
 * final state. Whole inputs are also fed byte by byte, to show that the way they are cut does not
 * change the verdict. What a parser tells about a finished request is asked before TakeRequest,
 * which moves the message out of it.
 */
#include "platform/http/http_request_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace vantiso {
namespace {

using TState = THttpRequestParser::TState;

TEST(THttpRequestParserTest, StateAndRefusalOfWholeInputs) {
  struct TCase {
    const char* Name;
    std::string Input;
    TState State;
    int Status;  // when refused; 0 otherwise
  };
  // huge_chunked_body is refused on the chunk's size line alone: 8000000 is hexadecimal, 134217728
  // bytes against a limit of 524288. endless_chunk_size never ends its size line, so the bytes
  // stay unconsumed until they pass 65536; the header is done by then, which makes it 400 and not
  // 431.
  const TCase cases[] = {
      {"get", "GET /a?b HTTP/1.1\r\nHost: t\r\n\r\n", TState::Done, 0},
      {"http_1_0", "GET / HTTP/1.0\r\n\r\n", TState::Done, 0},
      {"post_with_length", "POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nnull", TState::Done, 0},
      {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nnull\r\n0\r\n\r\n",
       TState::Done, 0},
      {"empty", "", TState::NeedMore, 0},
      {"header_unfinished", "GET / HTTP/1.1\r\nHost: t\r\n", TState::NeedMore, 0},
      {"body_short", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nnull", TState::NeedMore, 0},
      {"garbage", "GARBAGE\r\n\r\n", TState::Refused, 400},
      {"bad_length", "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", TState::Refused, 400},
      {"two_lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       TState::Refused, 400},
      {"huge_header", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       TState::Refused, 431},
      {"huge_body", "POST / HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", TState::Refused, 413},
      {"huge_chunked_body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8000000\r\n",
       TState::Refused, 413},
      {"endless_chunk_size",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(70000, 'x'),
       TState::Refused, 400},
  };
  for (const TCase& testCase : cases) {
    THttpRequestParser parser;
    EXPECT_EQ(parser.Feed(testCase.Input), testCase.State) << testCase.Name;
    EXPECT_EQ(parser.RefusalStatus(), testCase.Status) << testCase.Name;
    // Fed a byte at a time, the parser reaches the same verdict.
    THttpRequestParser trickled;
    for (char byte : testCase.Input) {
      // The view covers one loop variable that is gone after this pass. Feed copies the byte into
      // the parser's own buffer, so an unfinished line survives until the next call.
      if (trickled.Feed({&byte, 1}) != TState::NeedMore) break;
    }
    EXPECT_EQ(trickled.State(), testCase.State) << testCase.Name;
    EXPECT_EQ(trickled.RefusalStatus(), testCase.Status) << testCase.Name;
  }
}

TEST(THttpRequestParserTest, RequestFieldsFromPieces) {
  const std::string input =
      "post /q?x=1 HTTP/1.1\r\nHost: t\r\nx-Second:  two \r\nContent-Length: 13\r\n\r\n"
      "{\"sql\":\"S\"}\r\n";
  THttpRequestParser parser;
  // The input is a 70-byte header and 13 bytes of body. The first cut falls after "post /q", the
  // second, at 67, between the CR and the LF that end the Content-Length line.
  EXPECT_EQ(parser.Feed(input.substr(0, 7)), TState::NeedMore);
  EXPECT_EQ(parser.Feed(input.substr(7, 60)), TState::NeedMore);
  EXPECT_EQ(parser.Feed(input.substr(67)), TState::Done);
  EXPECT_FALSE(parser.IsHead());
  EXPECT_FALSE(parser.InputRemains());
  THttpRequest request = parser.TakeRequest("10.0.0.7");
  EXPECT_EQ(request.Method, "post");  // as sent: methods are case-sensitive
  EXPECT_EQ(request.Path, "/q");
  EXPECT_EQ(request.RemoteAddress, "10.0.0.7");
  EXPECT_EQ(request.Header("X-SECOND"), "two");
  EXPECT_TRUE(request.HasBody);
  // The closing CR and LF lie within the 13 bytes that Content-Length announces, so they belong to
  // the body.
  EXPECT_EQ(request.Body, "{\"sql\":\"S\"}\r\n");
}

TEST(THttpRequestParserTest, OnlyExactlyHeadGoesWithoutBody) {
  const std::pair<const char*, bool> cases[] = {
      {"HEAD", true}, {"head", false}, {"Head", false}, {"GET", false}, {"HEADX", false}};
  for (const auto& [Method, IsHead] : cases) {
    THttpRequestParser parser;
    ASSERT_EQ(parser.Feed(std::string(Method) + " / HTTP/1.1\r\nHost: t\r\n\r\n"), TState::Done);
    EXPECT_EQ(parser.IsHead(), IsHead) << Method;
    EXPECT_EQ(parser.TakeRequest("").Method, Method);
  }
}

TEST(THttpRequestParserTest, ContinueAndInputBeyondTheRequest) {
  THttpRequestParser waiting;
  EXPECT_FALSE(waiting.AwaitsContinue());
  waiting.Feed("POST / HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_TRUE(waiting.AwaitsContinue());
  EXPECT_EQ(waiting.Feed("null"), TState::Done);
  EXPECT_FALSE(waiting.AwaitsContinue());

  // A body sent along with the header needs no "100 Continue".
  THttpRequestParser eager;
  eager.Feed("POST / HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\nnull");
  EXPECT_FALSE(eager.AwaitsContinue());

  THttpRequestParser pipelined;
  EXPECT_EQ(pipelined.Feed("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n"), TState::Done);
  EXPECT_TRUE(pipelined.InputRemains());
  THttpRequestParser later;
  EXPECT_EQ(later.Feed("GET /1 HTTP/1.1\r\n\r\n"), TState::Done);
  EXPECT_FALSE(later.InputRemains());
  // Feed on a finished parser keeps Done and does not store the bytes, it only notes that some
  // came. In the pipelined case above the flag came from what was left in the buffer.
  EXPECT_EQ(later.Feed("more"), TState::Done);
  EXPECT_TRUE(later.InputRemains());
  EXPECT_EQ(later.TakeRequest("").Path, "/1");
}

TEST(THttpRequestParserTest, ParseRequestTakesOnlyWholeRequests) {
  EXPECT_EQ(ParseRequest("GET /x HTTP/1.1\r\n\r\n", "::1")->RemoteAddress, "::1");
  // Nothing comes back for either input: this one lacks the blank line that ends the header, the
  // next is refused for a request line without a version.
  EXPECT_FALSE(ParseRequest("GET /x HTTP/1.1\r\n"));
  EXPECT_FALSE(ParseRequest("GET /x\r\n\r\n"));
}

}  // namespace
}  // namespace vantiso
