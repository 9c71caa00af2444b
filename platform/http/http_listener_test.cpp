#include "platform/http/http_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "platform/text/text.h"
#include "testing/http_client.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using TErrorCode = boost::system::error_code;

// A bare TCP client for what a well-behaved HTTP client never does: stay idle, send broken or
// pipelined requests, and show the exact bytes of an answer.
class TRawConnection {
 public:
  // ASource: an IPv4 loopback address to connect from (127.0.0.2, say); default the system's.
  explicit TRawConnection(uint16_t APort, const std::string& ASource = {}) {
    std::string error;
    FSocket = Connect("127.0.0.1", APort, ASource, 10s, error);
  }

  bool Connected() const { return FSocket.Valid(); }

  // A peer that closed early makes the rest fail quietly: what it answered is still readable.
  void Send(std::string_view AData) { SendAll(FSocket.Get(), {&AData, 1}, 10s); }

  // Reads until AMarker has arrived, the peer closes, or 10 s pass.
  std::string ReadUntil(std::string_view AMarker) {
    std::string received;
    std::array<char, 4096> chunk;
    while (AMarker.empty() || received.find(AMarker) == std::string::npos) {
      if (WaitFor(FSocket.Get(), TDirection::Receive, kNoSocket, 10s) != TWait::Ready) {
        ADD_FAILURE() << "no data within 10 s";
        break;
      }
      const TTransfer got = Receive(FSocket.Get(), chunk);
      if (got.Status == TTransferStatus::WouldBlock) continue;
      if (got.Status != TTransferStatus::Done) break;
      received.append(chunk.data(), got.Count);
    }
    return received;
  }

  std::string ReadToEnd() { return ReadUntil({}); }

  // Whether the server closes the connection, without sending anything, within ATimeout.
  bool ClosedWithoutAnswer(std::chrono::milliseconds ATimeout) {
    if (WaitFor(FSocket.Get(), TDirection::Receive, kNoSocket, ATimeout) != TWait::Ready) {
      return false;
    }
    char byte;
    const TTransferStatus got = Receive(FSocket.Get(), {&byte, 1}).Status;
    return got == TTransferStatus::Closed || got == TTransferStatus::Failed;
  }

 private:
  TSocket FSocket;
};

bool Ipv6LoopbackAvailable() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io);
  TErrorCode error;
  probe.open(asio::ip::tcp::v6(), error);
  if (!error) probe.bind({asio::ip::address_v6::loopback(), 0}, error);
  return !error;
}

std::string HeadOf(const std::string& AAnswer) {
  return AAnswer.substr(0, AAnswer.find("\r\n\r\n"));
}

// A listener on a free port whose handler records every request and echoes method, path and body;
// a test may add to the answer through Respond.
class THttpListenerTest : public ::testing::Test {
 protected:
  using TRespond = std::function<void(const THttpRequest&, THttpResponse&)>;

  void SetUp() override {
    FListener.SetDefaultPort(0);
    FListener.SetHandler([this](const THttpRequest& ARequest, THttpResponse& AResponse) {
      TRespond respond;
      {
        std::lock_guard lock(FLock);
        FRequests.push_back(ARequest);
        respond = FRespond;
      }
      AResponse.ContentType = "text/plain";
      AResponse.Body = ARequest.Method + " " + ARequest.Path + "\n" + ARequest.Body;
      if (respond) respond(ARequest, AResponse);
    });
    FListener.Activate();
    ASSERT_TRUE(FListener.Active());
    ASSERT_NE(FListener.BoundPort(), 0);
  }

  void TearDown() override { FListener.Deactivate(); }

  void Respond(TRespond ARespond) {
    std::lock_guard lock(FLock);
    FRespond = std::move(ARespond);
  }

  std::vector<THttpRequest> Requests() {
    std::lock_guard lock(FLock);
    return FRequests;
  }

  THttpRequest LastRequest() {
    std::lock_guard lock(FLock);
    if (FRequests.empty()) {
      ADD_FAILURE() << "the handler saw no request";
      return {};
    }
    return FRequests.back();
  }

  std::string Url(std::string_view APath = "/") {
    return "http://127.0.0.1:" + std::to_string(FListener.BoundPort()) + std::string(APath);
  }

  std::string RawExchange(std::string_view ARequest) {
    TRawConnection connection(FListener.BoundPort());
    EXPECT_TRUE(connection.Connected());
    connection.Send(ARequest);
    return connection.ReadToEnd();
  }

  THttpTestClient FClient;

 private:
  std::mutex FLock;
  std::vector<THttpRequest> FRequests;  // guarded by FLock
  TRespond FRespond;                    // guarded by FLock

 protected:
  // Last, so that it stops (and its handler is gone) before what the handler uses.
  THttpListener FListener;
};

// Methods are case-sensitive, so the handler sees each exactly as sent.
TEST_F(THttpListenerTest, EveryMethodReachesTheHandlerAsSent) {
  for (const char* method :
       {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW", "brew", "get"}) {
    THttpTestResponse answer = FClient.Send(method, Url("/m"));
    EXPECT_EQ(answer.StatusCode, 200) << method;
    EXPECT_EQ(LastRequest().Method, method);
  }
}

TEST_F(THttpListenerTest, HeadersArriveInOrderWithTheirNamesAsSent) {
  FClient.Send("GET", Url(), {{"X-First", "1"}, {"x-second", " two "}});
  THttpRequest request = LastRequest();
  auto position = [&request](std::string_view AName) {
    auto it = std::find_if(request.Headers.begin(), request.Headers.end(),
                           [AName](const auto& AHeader) { return AHeader.first == AName; });
    return it - request.Headers.begin();
  };
  EXPECT_LT(position("X-First"), position("x-second"));
  EXPECT_LT(position("x-second"), static_cast<long>(request.Headers.size()));
  EXPECT_EQ(request.Header("X-SECOND"), "two");
  EXPECT_EQ(request.Header("host"), "127.0.0.1:" + std::to_string(FListener.BoundPort()));
}

TEST_F(THttpListenerTest, HeadSendsHeadersWithTheLengthButNoBody) {
  Respond([](const THttpRequest&, THttpResponse& AResponse) { AResponse.Body = "hello"; });
  THttpTestResponse answer = FClient.Send("HEAD", Url());
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_EQ(answer.Header("Content-Length"), "5");
  EXPECT_EQ(LastRequest().Method, "HEAD");

  // The raw bytes show that nothing follows the headers.
  std::string raw = RawExchange("HEAD / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_NE(HeadOf(raw).find("\r\nContent-Length: 5"), std::string::npos) << raw;
  EXPECT_EQ(raw.size(), HeadOf(raw).size() + 4) << raw;

  // "head" is another method than HEAD: the handler sees it as sent, and its answer has a body.
  raw = RawExchange("head / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(LastRequest().Method, "head");
  EXPECT_EQ(raw.substr(HeadOf(raw).size() + 4), "hello") << raw;
}

TEST_F(THttpListenerTest, NoContentGoesWithoutBodyOrLength) {
  Respond([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.StatusCode = 204;
    AResponse.Body = "dropped";
  });
  std::string raw = RawExchange("OPTIONS / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << raw;
  EXPECT_EQ(raw.find("Content-Length"), std::string::npos) << raw;
  EXPECT_EQ(raw.size(), HeadOf(raw).size() + 4) << raw;
}

TEST_F(THttpListenerTest, ResponseCarriesContentTypeCharsetReplacedHeadersAndClose) {
  Respond([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.ContentType = "application/json";
    AResponse.CharSet = "utf-8";
    AResponse.Body = "{\"ok\":\"ação\"}";
    AResponse.SetHeader("X-Custom", "one");
    AResponse.SetHeader("x-custom", "two");
    // The listener owns the length: a handler's value must not reach the wire.
    AResponse.SetHeader("Content-Length", "999");
  });
  THttpTestResponse answer = FClient.Get(Url());
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_EQ(answer.Reason, "OK");
  EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(answer.Headers.count("X-CUSTOM"), 1u);
  EXPECT_EQ(answer.Header("X-Custom"), "two");
  EXPECT_EQ(answer.Headers.count("Content-Length"), 1u);
  EXPECT_EQ(answer.Header("Content-Length"), std::to_string(answer.Body.size()));
  EXPECT_EQ(answer.Header("Connection"), "close");
  EXPECT_EQ(answer.Body, "{\"ok\":\"ação\"}");

  Respond([](const THttpRequest&, THttpResponse& AResponse) { AResponse.CharSet.clear(); });
  EXPECT_EQ(FClient.Get(Url()).Header("Content-Type"), "text/plain");
}

TEST_F(THttpListenerTest, LargeBodyArrivesWhole) {
  // Just within the body limit (512 KiB), far more than one read brings.
  std::string body(500 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  THttpTestResponse answer =
      FClient.Send("POST", Url("/big"), {{"Content-Type", "application/octet-stream"}}, body);
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_TRUE(LastRequest().Body == body);
}

TEST_F(THttpListenerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  TRawConnection connection(FListener.BoundPort());
  connection.Send(
      "POST /e HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
      "Content-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(connection.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.Send("null");
  std::string raw = connection.ReadToEnd();
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  EXPECT_EQ(LastRequest().Body, "null");
}

TEST_F(THttpListenerTest, OneRequestPerConnection) {
  std::string raw = RawExchange(
      "GET /one HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /two HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  EXPECT_NE(HeadOf(raw).find("\r\nConnection: close"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Path, "/one");
}

TEST_F(THttpListenerTest, UnreadableRequestsAreRefusedWithoutTheHandler) {
  struct TCase {
    const char* Name;
    std::string Request;
    const char* StatusLine;
  };
  const TCase cases[] = {
      {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad_length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: abc\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"huge_header", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"huge_body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n"},
  };
  for (const TCase& testCase : cases) {
    std::string raw = RawExchange(testCase.Request);
    EXPECT_EQ(raw.rfind(testCase.StatusLine, 0), 0u) << testCase.Name << ": " << raw;
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(THttpListenerTest, HandlerFailureAnswers500AndServingGoesOn) {
  Respond([](const THttpRequest& ARequest, THttpResponse&) {
    if (ARequest.Path == "/fail") throw TFailure("boom");
  });
  THttpTestResponse answer = FClient.Get(Url("/fail"));
  EXPECT_EQ(answer.StatusCode, 500);
  EXPECT_FALSE(answer.Body.empty());
  EXPECT_EQ(FClient.Get(Url("/fine")).StatusCode, 200);
}

TEST_F(THttpListenerTest, RemoteAddressIsDottedTextForIpv4Peers) {
  for (const char* source : {"127.0.0.1", "127.0.0.2"}) {
    EXPECT_EQ(FClient.Send("GET", Url(), {}, {}, source).StatusCode, 200) << source;
    EXPECT_EQ(LastRequest().RemoteAddress, source);
  }
}

TEST_F(THttpListenerTest, ServesIpv6Loopback) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  THttpTestResponse answer =
      FClient.Get("http://[::1]:" + std::to_string(FListener.BoundPort()) + "/six?x");
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_EQ(LastRequest().RemoteAddress, "::1");
  EXPECT_EQ(LastRequest().Path, "/six");
}

TEST_F(THttpListenerTest, ActivateOnATakenPortFailsWithBindAndStaysInactive) {
  THttpListener second;
  second.SetDefaultPort(FListener.BoundPort());
  try {
    second.Activate();
    FAIL() << "a second listener bound a port that is in use";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Kind(), kKindSocket);
    EXPECT_EQ(failure.Cause(), TFailureCause::Bind);
    EXPECT_TRUE(ContainsIgnoringAsciiCase(failure.Message(), "bind")) << failure.Message();
  }
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(second.BoundPort(), 0);
  EXPECT_EQ(FClient.Get(Url()).StatusCode, 200);
}

TEST(THttpListenerPortTest, PortTakenOnIpv6AloneFailsAndFreesTheIpv4Socket) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  // Another program's socket on the IPv6 wildcard alone, on a port free for IPv4.
  asio::io_context io;
  asio::ip::tcp::acceptor other(io);
  other.open(asio::ip::tcp::v6());
  other.set_option(asio::ip::v6_only(true));
  other.bind({asio::ip::address_v6::any(), 0});
  other.listen(4);
  const uint16_t port = other.local_endpoint().port();

  THttpListener listener;
  listener.SetDefaultPort(port);
  try {
    listener.Activate();
    ADD_FAILURE() << "the listener bound a port that is in use on IPv6";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Cause(), TFailureCause::Bind) << failure.Message();
  }
  EXPECT_FALSE(listener.Active());
  other.close();

  // Nothing of the failed attempt holds the port: the listener binds it now.
  listener.Activate();
  EXPECT_EQ(listener.BoundPort(), port);
}

TEST(THttpListenerLifecycleTest, ActivateAndDeactivateRepeatedOnTheSamePort) {
  THttpListener listener;
  listener.SetHandler([](const THttpRequest&, THttpResponse& AResponse) { AResponse.Body = "up"; });
  listener.SetDefaultPort(0);
  THttpTestClient client;
  uint16_t port = 0;
  for (int round = 0; round < 4; ++round) {
    listener.Activate();
    ASSERT_TRUE(listener.Active()) << round;
    if (round == 0) {
      port = listener.BoundPort();
      listener.SetDefaultPort(port);
    }
    EXPECT_EQ(listener.BoundPort(), port);
    listener.Activate();  // already active: nothing changes
    // The server closes first, so its side of each connection lingers in TIME_WAIT; binding the
    // port again must still work.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(port) + "/").Body, "up");
    }
    listener.Deactivate();
    EXPECT_FALSE(listener.Active());
    EXPECT_EQ(listener.BoundPort(), 0);
    listener.Deactivate();
  }
  EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(port) + "/"), TFailure);
}

TEST_F(THttpListenerTest, DeactivateLetsARunningHandlerAnswer) {
  std::promise<void> entered;
  std::atomic<bool> handlerDone{false};
  Respond([&](const THttpRequest&, THttpResponse& AResponse) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    AResponse.Body = "late answer";
    handlerDone = true;
  });
  THttpTestResponse answer;
  std::string clientError;
  std::thread client([&] {
    try {
      THttpTestClient ownClient;
      answer = ownClient.Get(Url("/slow"));
    } catch (const TFailure& failure) {
      clientError = failure.Message();
    }
  });
  entered.get_future().wait();
  FListener.Deactivate();
  EXPECT_TRUE(handlerDone);
  EXPECT_FALSE(FListener.Active());
  client.join();
  EXPECT_EQ(clientError, "");
  EXPECT_EQ(answer.StatusCode, 200);
  EXPECT_EQ(answer.Body, "late answer");
}

TEST_F(THttpListenerTest, DeactivateClosesConnectionsStillWaitingForTheirRequest) {
  TRawConnection idle(FListener.BoundPort());
  TRawConnection partial(FListener.BoundPort());
  ASSERT_TRUE(idle.Connected());
  ASSERT_TRUE(partial.Connected());
  partial.Send("GET / HTTP/1.1\r\nHost: t\r\n");
  // IPv4 connections are accepted in order, so once a later one is answered these two are being
  // served by their threads.
  EXPECT_EQ(FClient.Get(Url()).StatusCode, 200);

  auto start = std::chrono::steady_clock::now();
  FListener.Deactivate();
  // Far below the idle limit a silent connection would otherwise be given.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(idle.ReadToEnd(), "");
  EXPECT_EQ(partial.ReadToEnd(), "");
  EXPECT_EQ(Requests().size(), 1u);
}

// A listener with the given options on a free port that answers "ok", logging into ALog.
void StartListener(THttpListener& AListener, const THttpListenerOptions& AOptions,
                   testing::TLogCapture& ALog) {
  AListener.SetDefaultPort(0);
  AListener.SetOptions(AOptions);
  AListener.SetLog(ALog.Proc());
  AListener.SetHandler(
      [](const THttpRequest&, THttpResponse& AResponse) { AResponse.Body = "ok"; });
  AListener.Activate();
}

// Connections over a limit are closed at once, while the ones held go on and other addresses are
// still served; a closed connection gives its place back.
TEST(THttpListenerLimitsTest, ConnectionsOverTheLimitsAreClosedAtOnce) {
  testing::TLogCapture log;
  THttpListener listener;
  THttpListenerOptions options;
  options.MaxConnectionsPerAddress = 2;
  options.MaxConnections = 3;
  StartListener(listener, options, log);
  const uint16_t port = listener.BoundPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  THttpTestClient client;

  auto first = std::make_unique<TRawConnection>(port);
  TRawConnection second(port);
  ASSERT_TRUE(first->Connected() && second.Connected());
  TRawConnection overAddress(port);
  EXPECT_TRUE(overAddress.ClosedWithoutAnswer(10s));
  EXPECT_EQ(client.Send("GET", url, {}, {}, "127.0.0.2").Body, "ok");

  // The connection from 127.0.0.2 gives its place back once its thread has closed it; until then
  // a third address may still find the total full, so it tries until it is held.
  std::unique_ptr<TRawConnection> third;
  for (int i = 0; i < 50 && !third; ++i) {
    auto candidate = std::make_unique<TRawConnection>(port, "127.0.0.3");
    if (candidate->Connected() && !candidate->ClosedWithoutAnswer(1s)) third = std::move(candidate);
  }
  ASSERT_TRUE(third);
  TRawConnection overTotal(port, "127.0.0.4");
  EXPECT_TRUE(overTotal.ClosedWithoutAnswer(10s));

  // The held connections are still served.
  second.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_NE(second.ReadToEnd().find("\r\n\r\nok"), std::string::npos);
  first.reset();
  // The listener notices the closes while it waits for their requests; until then the address may
  // still be full.
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  std::string answer;
  while (answer != "ok" && std::chrono::steady_clock::now() < giveUp) {
    try {
      answer = client.Get(url).Body;
    } catch (const TFailure&) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(answer, "ok");

  listener.Deactivate();
  // Counted, never one line per connection: the first refusal is written at once, the second
  // within a second or at the stop.
  std::string lines;
  for (const std::string& line : log.Messages()) lines += line + "\n";
  EXPECT_NE(lines.find("Conexões recusadas: 1 (limite por endereço: 1)"), std::string::npos)
      << lines;
  // The retries above may have been refused too, until the listener saw the close.
  EXPECT_NE(lines.find("limite total: "), std::string::npos) << lines;
  for (const testing::TLogLine& line : log.Lines()) EXPECT_TRUE(line.IsError) << line.Msg;
}

// Hosts on the network that fill every place they may take leave the loopback share free: the
// machine's own browser is still served. Here only 127.0.0.1 counts as this machine, so that
// 127.0.0.2 to 127.0.0.9 stand for eight hosts on the network.
TEST(THttpListenerLimitsTest, NetworkPeersFillingTheirShareLeaveLoopbackServed) {
  testing::TLogCapture log;
  THttpListener listener;
  THttpListenerOptions options;
  options.MaxConnectionsPerAddress = 4;
  options.MaxConnections = 32;
  options.LoopbackConnections = 8;
  options.IsLoopback = [](std::string_view AAddress) { return AAddress == "127.0.0.1"; };
  StartListener(listener, options, log);
  const uint16_t port = listener.BoundPort();

  std::vector<std::unique_ptr<TRawConnection>> idle;
  for (int host = 2; host <= 9; ++host) {
    for (int i = 0; i < options.MaxConnectionsPerAddress; ++i) {
      idle.push_back(std::make_unique<TRawConnection>(port, "127.0.0." + std::to_string(host)));
      ASSERT_TRUE(idle.back()->Connected());
    }
  }
  // Connections are admitted in the order they are accepted: by the time the loopback request
  // is, every idle one has been admitted or refused.
  EXPECT_EQ(THttpTestClient(10s)
                .Send("GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, {}, "127.0.0.1")
                .Body,
            "ok");
  int refused = 0;
  // The refused ones were closed before the loopback request was accepted.
  for (auto& connection : idle) refused += connection->ClosedWithoutAnswer(20ms) ? 1 : 0;
  EXPECT_EQ(refused, 8) << "32 tried; the network's share is 24";
}

// A failure that escapes the handler is answered 500 and said in the log, with what it was.
TEST(THttpListenerLimitsTest, AFailureEscapingTheHandlerIsLogged) {
  testing::TLogCapture log;
  THttpListener listener;
  StartListener(listener, {}, log);
  listener.Deactivate();
  listener.SetHandler([](const THttpRequest& ARequest, THttpResponse&) {
    if (ARequest.Path == "/int") throw 7;
    throw std::runtime_error("handler broke");
  });
  listener.Activate();
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.BoundPort());
  EXPECT_EQ(THttpTestClient().Get(base + "/").StatusCode, 500);
  EXPECT_EQ(THttpTestClient().Get(base + "/int").StatusCode, 500);
  listener.Deactivate();
  EXPECT_TRUE(
      log.Contains("Falha não tratada ao atender 127.0.0.1: handler broke; respondida com 500"));
  EXPECT_TRUE(log.Contains(
      "Falha não tratada ao atender 127.0.0.1: falha desconhecida; respondida com 500"));
  for (const testing::TLogLine& line : log.Lines()) EXPECT_TRUE(line.IsError) << line.Msg;
}

// A client that keeps sending a byte now and then never finishes its request; it is cut off at the
// deadline whatever it trickles, and the handler never sees it.
TEST(THttpListenerLimitsTest, ATricklingClientIsCutAtTheDeadline) {
  testing::TLogCapture log;
  THttpListener listener;
  THttpListenerOptions options;
  options.RequestDeadline = 1s;
  std::atomic<int> handled{0};
  StartListener(listener, options, log);
  listener.Deactivate();
  listener.SetHandler([&handled](const THttpRequest&, THttpResponse&) { ++handled; });
  listener.Activate();

  TRawConnection trickler(listener.BoundPort());
  ASSERT_TRUE(trickler.Connected());
  const std::string request = "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (std::size_t sent = 0; !closed && std::chrono::steady_clock::now() - start < 20s; ++sent) {
    trickler.Send(std::string(1, sent < request.size() ? request[sent] : 'x'));
    closed = trickler.ClosedWithoutAnswer(100ms);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(closed);
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 15s);
  EXPECT_EQ(handled, 0);
}

// With LoopbackOnly the listener binds 127.0.0.1 and ::1 alone; by default every address.
TEST(THttpListenerLimitsTest, LoopbackOnlyListensOnTheLoopbackAddresses) {
  testing::TLogCapture log;
  THttpListener everywhere;
  StartListener(everywhere, {}, log);
  const std::vector<std::string> any = Ipv6LoopbackAvailable()
                                           ? std::vector<std::string>{"0.0.0.0", "::"}
                                           : std::vector<std::string>{"0.0.0.0"};
  EXPECT_EQ(everywhere.BoundAddresses(), any);
  everywhere.Deactivate();
  EXPECT_TRUE(everywhere.BoundAddresses().empty());

  THttpListener local;
  THttpListenerOptions options;
  options.LoopbackOnly = true;
  StartListener(local, options, log);
  const std::vector<std::string> loopback = Ipv6LoopbackAvailable()
                                                ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                : std::vector<std::string>{"127.0.0.1"};
  EXPECT_EQ(local.BoundAddresses(), loopback);
  const std::string port = std::to_string(local.BoundPort());
  EXPECT_EQ(THttpTestClient().Get("http://127.0.0.1:" + port + "/").Body, "ok");

  // Where the machine has an address of its own besides the loopback, nothing answers there. A
  // datagram socket "connected" to a documentation address learns which local address the
  // default route would use; nothing is sent.
  std::string outside;
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  TErrorCode error;
  probe.open(asio::ip::udp::v4(), error);
  if (!error) probe.connect({asio::ip::make_address_v4("198.51.100.1"), 9}, error);
  const asio::ip::udp::endpoint route =
      error ? asio::ip::udp::endpoint() : probe.local_endpoint(error);
  if (!error && !route.address().is_loopback() && !route.address().is_unspecified()) {
    outside = route.address().to_string();
  }
  if (outside.empty()) GTEST_SKIP() << "this machine has no address besides the loopback";
  EXPECT_THROW(THttpTestClient(2s).Get("http://" + outside + ":" + port + "/"), TFailure);
}

// Many clients at once, each checking that it got the answer to its own request.
TEST(THttpListenerConcurrency, ParallelClientsEachGetTheirOwnAnswer) {
  std::atomic<int> handled{0};
  THttpListener listener;
  listener.SetDefaultPort(0);
  listener.SetHandler([&handled](const THttpRequest& ARequest, THttpResponse& AResponse) {
    AResponse.Body = ARequest.Path + "|" + ARequest.Body;
    ++handled;
  });
  listener.Activate();
  const std::string base = "http://127.0.0.1:" + std::to_string(listener.BoundPort());

  constexpr int kClients = 12;
  constexpr int kRequestsEach = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      THttpTestClient client;
      for (int r = 0; r < kRequestsEach; ++r) {
        const std::string path = "/c" + std::to_string(c);
        const std::string body = "request " + std::to_string(r);
        try {
          THttpTestResponse answer =
              client.Send("POST", base + path, {{"Content-Type", "text/plain"}}, body);
          if (answer.StatusCode != 200 || answer.Body != path + "|" + body) ++wrong;
        } catch (const TFailure&) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  listener.Deactivate();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(handled, kClients * kRequestsEach);
}

// Deactivate while clients keep connecting: it returns, every client call either got a whole
// answer or failed cleanly, and the port is closed afterwards.
TEST(THttpListenerConcurrency, DeactivateUnderLoad) {
  THttpListener listener;
  listener.SetDefaultPort(0);
  listener.SetHandler([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.Body = std::string(1000, 'x');
  });
  listener.Activate();
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.BoundPort()) + "/";

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::atomic<int> broken{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      THttpTestClient client(5s);
      while (!stop) {
        try {
          THttpTestResponse answer = client.Get(url);
          if (answer.StatusCode == 200 && answer.Body.size() == 1000) {
            ++answered;
          } else {
            ++broken;
          }
        } catch (const TFailure&) {
          // Refused or cut off by the shutdown: expected once Deactivate has begun.
        }
      }
    });
  }
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (answered < 100 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(answered, 100);
  listener.Deactivate();
  EXPECT_FALSE(listener.Active());
  stop = true;
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(broken, 0);
  EXPECT_THROW(THttpTestClient().Get(url), TFailure);
}

}  // namespace
}  // namespace vantiso
