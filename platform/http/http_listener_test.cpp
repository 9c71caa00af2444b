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
    std::string Error;
    FSocket = Connect("127.0.0.1", APort, ASource, 10s, Error);
  }

  bool Connected() const { return FSocket.Valid(); }

  // A peer that closed early makes the rest fail quietly: what it answered is still readable.
  void Send(std::string_view AData) { SendAll(FSocket.Get(), {&AData, 1}, 10s); }

  // Reads until AMarker has arrived, the peer closes, or 10 s pass.
  std::string ReadUntil(std::string_view AMarker) {
    std::string Received;
    std::array<char, 4096> Chunk;
    while (AMarker.empty() || Received.find(AMarker) == std::string::npos) {
      if (WaitFor(FSocket.Get(), TDirection::Receive, kNoSocket, 10s) != TWait::Ready) {
        ADD_FAILURE() << "no data within 10 s";
        break;
      }
      const TTransfer Got = Receive(FSocket.Get(), Chunk);
      if (Got.Status == TTransferStatus::WouldBlock) continue;
      if (Got.Status != TTransferStatus::Done) break;
      Received.append(Chunk.data(), Got.Count);
    }
    return Received;
  }

  std::string ReadToEnd() { return ReadUntil({}); }

  // Whether the server closes the connection, without sending anything, within ATimeout.
  bool ClosedWithoutAnswer(std::chrono::milliseconds ATimeout) {
    if (WaitFor(FSocket.Get(), TDirection::Receive, kNoSocket, ATimeout) != TWait::Ready) {
      return false;
    }
    char Byte;
    const TTransferStatus Got = Receive(FSocket.Get(), {&Byte, 1}).Status;
    return Got == TTransferStatus::Closed || Got == TTransferStatus::Failed;
  }

 private:
  TSocket FSocket;
};

bool Ipv6LoopbackAvailable() {
  asio::io_context Io;
  asio::ip::tcp::acceptor Probe(Io);
  TErrorCode Error;
  Probe.open(asio::ip::tcp::v6(), Error);
  if (!Error) Probe.bind({asio::ip::address_v6::loopback(), 0}, Error);
  return !Error;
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
      TRespond Respond;
      {
        std::lock_guard Lock(FLock);
        FRequests.push_back(ARequest);
        Respond = FRespond;
      }
      AResponse.ContentType = "text/plain";
      AResponse.Body = ARequest.Method + " " + ARequest.Path + "\n" + ARequest.Body;
      if (Respond) Respond(ARequest, AResponse);
    });
    FListener.Activate();
    ASSERT_TRUE(FListener.Active());
    ASSERT_NE(FListener.BoundPort(), 0);
  }

  void TearDown() override { FListener.Deactivate(); }

  void Respond(TRespond ARespond) {
    std::lock_guard Lock(FLock);
    FRespond = std::move(ARespond);
  }

  std::vector<THttpRequest> Requests() {
    std::lock_guard Lock(FLock);
    return FRequests;
  }

  THttpRequest LastRequest() {
    std::lock_guard Lock(FLock);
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
    TRawConnection Connection(FListener.BoundPort());
    EXPECT_TRUE(Connection.Connected());
    Connection.Send(ARequest);
    return Connection.ReadToEnd();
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
  for (const char* Method :
       {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW", "brew", "get"}) {
    THttpTestResponse Answer = FClient.Send(Method, Url("/m"));
    EXPECT_EQ(Answer.StatusCode, 200) << Method;
    EXPECT_EQ(LastRequest().Method, Method);
  }
}

TEST_F(THttpListenerTest, HeadersArriveInOrderWithTheirNamesAsSent) {
  FClient.Send("GET", Url(), {{"X-First", "1"}, {"x-second", " two "}});
  THttpRequest Request = LastRequest();
  auto Position = [&Request](std::string_view AName) {
    auto It = std::find_if(Request.Headers.begin(), Request.Headers.end(),
                           [AName](const auto& AHeader) { return AHeader.first == AName; });
    return It - Request.Headers.begin();
  };
  EXPECT_LT(Position("X-First"), Position("x-second"));
  EXPECT_LT(Position("x-second"), static_cast<long>(Request.Headers.size()));
  EXPECT_EQ(Request.Header("X-SECOND"), "two");
  EXPECT_EQ(Request.Header("host"), "127.0.0.1:" + std::to_string(FListener.BoundPort()));
}

TEST_F(THttpListenerTest, HeadSendsHeadersWithTheLengthButNoBody) {
  Respond([](const THttpRequest&, THttpResponse& AResponse) { AResponse.Body = "hello"; });
  THttpTestResponse Answer = FClient.Send("HEAD", Url());
  EXPECT_EQ(Answer.StatusCode, 200);
  EXPECT_EQ(Answer.Header("Content-Length"), "5");
  EXPECT_EQ(LastRequest().Method, "HEAD");

  // The raw bytes show that nothing follows the headers.
  std::string Raw = RawExchange("HEAD / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_NE(HeadOf(Raw).find("\r\nContent-Length: 5"), std::string::npos) << Raw;
  EXPECT_EQ(Raw.size(), HeadOf(Raw).size() + 4) << Raw;

  // "head" is another method than HEAD: the handler sees it as sent, and its answer has a body.
  Raw = RawExchange("head / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(LastRequest().Method, "head");
  EXPECT_EQ(Raw.substr(HeadOf(Raw).size() + 4), "hello") << Raw;
}

TEST_F(THttpListenerTest, NoContentGoesWithoutBodyOrLength) {
  Respond([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.StatusCode = 204;
    AResponse.Body = "dropped";
  });
  std::string Raw = RawExchange("OPTIONS / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Raw.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << Raw;
  EXPECT_EQ(Raw.find("Content-Length"), std::string::npos) << Raw;
  EXPECT_EQ(Raw.size(), HeadOf(Raw).size() + 4) << Raw;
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
  THttpTestResponse Answer = FClient.Get(Url());
  EXPECT_EQ(Answer.StatusCode, 200);
  EXPECT_EQ(Answer.Reason, "OK");
  EXPECT_EQ(Answer.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Answer.Headers.count("X-CUSTOM"), 1u);
  EXPECT_EQ(Answer.Header("X-Custom"), "two");
  EXPECT_EQ(Answer.Headers.count("Content-Length"), 1u);
  EXPECT_EQ(Answer.Header("Content-Length"), std::to_string(Answer.Body.size()));
  EXPECT_EQ(Answer.Header("Connection"), "close");
  EXPECT_EQ(Answer.Body, "{\"ok\":\"ação\"}");

  Respond([](const THttpRequest&, THttpResponse& AResponse) { AResponse.CharSet.clear(); });
  EXPECT_EQ(FClient.Get(Url()).Header("Content-Type"), "text/plain");
}

TEST_F(THttpListenerTest, LargeBodyArrivesWhole) {
  // Just within the body limit (512 KiB), far more than one read brings.
  std::string Body(500 * 1024, '\0');
  for (size_t I = 0; I < Body.size(); ++I) Body[I] = static_cast<char>('a' + I % 26);
  THttpTestResponse Answer =
      FClient.Send("POST", Url("/big"), {{"Content-Type", "application/octet-stream"}}, Body);
  EXPECT_EQ(Answer.StatusCode, 200);
  EXPECT_TRUE(LastRequest().Body == Body);
}

TEST_F(THttpListenerTest, ExpectContinueIsAnsweredBeforeTheBody) {
  TRawConnection Connection(FListener.BoundPort());
  Connection.Send(
      "POST /e HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
      "Content-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(Connection.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  Connection.Send("null");
  std::string Raw = Connection.ReadToEnd();
  EXPECT_EQ(Raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << Raw;
  EXPECT_EQ(LastRequest().Body, "null");
}

TEST_F(THttpListenerTest, OneRequestPerConnection) {
  std::string Raw = RawExchange(
      "GET /one HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /two HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(Raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << Raw;
  EXPECT_NE(HeadOf(Raw).find("\r\nConnection: close"), std::string::npos) << Raw;
  EXPECT_EQ(Raw.find("HTTP/1.1", 1), std::string::npos) << Raw;
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0].Path, "/one");
}

TEST_F(THttpListenerTest, UnreadableRequestsAreRefusedWithoutTheHandler) {
  struct TCase {
    const char* Name;
    std::string Request;
    const char* StatusLine;
  };
  const TCase Cases[] = {
      {"garbage", "GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"bad_length", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: abc\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"huge_header", "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"huge_body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n"},
  };
  for (const TCase& Case : Cases) {
    std::string Raw = RawExchange(Case.Request);
    EXPECT_EQ(Raw.rfind(Case.StatusLine, 0), 0u) << Case.Name << ": " << Raw;
  }
  EXPECT_TRUE(Requests().empty());
}

TEST_F(THttpListenerTest, HandlerFailureAnswers500AndServingGoesOn) {
  Respond([](const THttpRequest& ARequest, THttpResponse&) {
    if (ARequest.Path == "/fail") throw TFailure("boom");
  });
  THttpTestResponse Answer = FClient.Get(Url("/fail"));
  EXPECT_EQ(Answer.StatusCode, 500);
  EXPECT_FALSE(Answer.Body.empty());
  EXPECT_EQ(FClient.Get(Url("/fine")).StatusCode, 200);
}

TEST_F(THttpListenerTest, RemoteAddressIsDottedTextForIpv4Peers) {
  for (const char* Source : {"127.0.0.1", "127.0.0.2"}) {
    EXPECT_EQ(FClient.Send("GET", Url(), {}, {}, Source).StatusCode, 200) << Source;
    EXPECT_EQ(LastRequest().RemoteAddress, Source);
  }
}

TEST_F(THttpListenerTest, ServesIpv6Loopback) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  THttpTestResponse Answer =
      FClient.Get("http://[::1]:" + std::to_string(FListener.BoundPort()) + "/six?x");
  EXPECT_EQ(Answer.StatusCode, 200);
  EXPECT_EQ(LastRequest().RemoteAddress, "::1");
  EXPECT_EQ(LastRequest().Path, "/six");
}

TEST_F(THttpListenerTest, ActivateOnATakenPortFailsWithBindAndStaysInactive) {
  THttpListener Second;
  Second.SetDefaultPort(FListener.BoundPort());
  try {
    Second.Activate();
    FAIL() << "a second listener bound a port that is in use";
  } catch (const TFailure& Failure) {
    EXPECT_EQ(Failure.Kind(), kKindSocket);
    EXPECT_EQ(Failure.Cause(), TFailureCause::Bind);
    EXPECT_TRUE(ContainsIgnoringAsciiCase(Failure.Message(), "bind")) << Failure.Message();
  }
  EXPECT_FALSE(Second.Active());
  EXPECT_EQ(Second.BoundPort(), 0);
  EXPECT_EQ(FClient.Get(Url()).StatusCode, 200);
}

TEST(THttpListenerPortTest, PortTakenOnIpv6AloneFailsAndFreesTheIpv4Socket) {
  if (!Ipv6LoopbackAvailable()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
  // Another program's socket on the IPv6 wildcard alone, on a port free for IPv4.
  asio::io_context Io;
  asio::ip::tcp::acceptor Other(Io);
  Other.open(asio::ip::tcp::v6());
  Other.set_option(asio::ip::v6_only(true));
  Other.bind({asio::ip::address_v6::any(), 0});
  Other.listen(4);
  const uint16_t Port = Other.local_endpoint().port();

  THttpListener Listener;
  Listener.SetDefaultPort(Port);
  try {
    Listener.Activate();
    ADD_FAILURE() << "the listener bound a port that is in use on IPv6";
  } catch (const TFailure& Failure) {
    EXPECT_EQ(Failure.Cause(), TFailureCause::Bind) << Failure.Message();
  }
  EXPECT_FALSE(Listener.Active());
  Other.close();

  // Nothing of the failed attempt holds the port: the listener binds it now.
  Listener.Activate();
  EXPECT_EQ(Listener.BoundPort(), Port);
}

TEST(THttpListenerLifecycleTest, ActivateAndDeactivateRepeatedOnTheSamePort) {
  THttpListener Listener;
  Listener.SetHandler([](const THttpRequest&, THttpResponse& AResponse) { AResponse.Body = "up"; });
  Listener.SetDefaultPort(0);
  THttpTestClient Client;
  uint16_t Port = 0;
  for (int Round = 0; Round < 4; ++Round) {
    Listener.Activate();
    ASSERT_TRUE(Listener.Active()) << Round;
    if (Round == 0) {
      Port = Listener.BoundPort();
      Listener.SetDefaultPort(Port);
    }
    EXPECT_EQ(Listener.BoundPort(), Port);
    Listener.Activate();  // already active: nothing changes
    // The server closes first, so its side of each connection lingers in TIME_WAIT; binding the
    // port again must still work.
    for (int I = 0; I < 3; ++I) {
      EXPECT_EQ(Client.Get("http://127.0.0.1:" + std::to_string(Port) + "/").Body, "up");
    }
    Listener.Deactivate();
    EXPECT_FALSE(Listener.Active());
    EXPECT_EQ(Listener.BoundPort(), 0);
    Listener.Deactivate();
  }
  EXPECT_THROW(Client.Get("http://127.0.0.1:" + std::to_string(Port) + "/"), TFailure);
}

TEST_F(THttpListenerTest, DeactivateLetsARunningHandlerAnswer) {
  std::promise<void> Entered;
  std::atomic<bool> HandlerDone{false};
  Respond([&](const THttpRequest&, THttpResponse& AResponse) {
    Entered.set_value();
    std::this_thread::sleep_for(300ms);
    AResponse.Body = "late answer";
    HandlerDone = true;
  });
  THttpTestResponse Answer;
  std::string ClientError;
  std::thread Client([&] {
    try {
      THttpTestClient OwnClient;
      Answer = OwnClient.Get(Url("/slow"));
    } catch (const TFailure& Failure) {
      ClientError = Failure.Message();
    }
  });
  Entered.get_future().wait();
  FListener.Deactivate();
  EXPECT_TRUE(HandlerDone);
  EXPECT_FALSE(FListener.Active());
  Client.join();
  EXPECT_EQ(ClientError, "");
  EXPECT_EQ(Answer.StatusCode, 200);
  EXPECT_EQ(Answer.Body, "late answer");
}

TEST_F(THttpListenerTest, DeactivateClosesConnectionsStillWaitingForTheirRequest) {
  TRawConnection Idle(FListener.BoundPort());
  TRawConnection Partial(FListener.BoundPort());
  ASSERT_TRUE(Idle.Connected());
  ASSERT_TRUE(Partial.Connected());
  Partial.Send("GET / HTTP/1.1\r\nHost: t\r\n");
  // IPv4 connections are accepted in order, so once a later one is answered these two are being
  // served by their threads.
  EXPECT_EQ(FClient.Get(Url()).StatusCode, 200);

  auto Start = std::chrono::steady_clock::now();
  FListener.Deactivate();
  // Far below the idle limit a silent connection would otherwise be given.
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);
  EXPECT_EQ(Idle.ReadToEnd(), "");
  EXPECT_EQ(Partial.ReadToEnd(), "");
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
  testing::TLogCapture Log;
  THttpListener Listener;
  THttpListenerOptions Options;
  Options.MaxConnectionsPerAddress = 2;
  Options.MaxConnections = 3;
  StartListener(Listener, Options, Log);
  const uint16_t Port = Listener.BoundPort();
  const std::string Url = "http://127.0.0.1:" + std::to_string(Port) + "/";
  THttpTestClient Client;

  auto First = std::make_unique<TRawConnection>(Port);
  TRawConnection Second(Port);
  ASSERT_TRUE(First->Connected() && Second.Connected());
  TRawConnection OverAddress(Port);
  EXPECT_TRUE(OverAddress.ClosedWithoutAnswer(10s));
  EXPECT_EQ(Client.Send("GET", Url, {}, {}, "127.0.0.2").Body, "ok");

  // The connection from 127.0.0.2 gives its place back once its thread has closed it; until then
  // a third address may still find the total full, so it tries until it is held.
  std::unique_ptr<TRawConnection> Third;
  for (int I = 0; I < 50 && !Third; ++I) {
    auto Candidate = std::make_unique<TRawConnection>(Port, "127.0.0.3");
    if (Candidate->Connected() && !Candidate->ClosedWithoutAnswer(1s)) Third = std::move(Candidate);
  }
  ASSERT_TRUE(Third);
  TRawConnection OverTotal(Port, "127.0.0.4");
  EXPECT_TRUE(OverTotal.ClosedWithoutAnswer(10s));

  // The held connections are still served.
  Second.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_NE(Second.ReadToEnd().find("\r\n\r\nok"), std::string::npos);
  First.reset();
  // The listener notices the closes while it waits for their requests; until then the address may
  // still be full.
  const auto GiveUp = std::chrono::steady_clock::now() + 10s;
  std::string Answer;
  while (Answer != "ok" && std::chrono::steady_clock::now() < GiveUp) {
    try {
      Answer = Client.Get(Url).Body;
    } catch (const TFailure&) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(Answer, "ok");

  Listener.Deactivate();
  // Counted, never one line per connection: the first refusal is written at once, the second
  // within a second or at the stop.
  std::string Lines;
  for (const std::string& Line : Log.Messages()) Lines += Line + "\n";
  EXPECT_NE(Lines.find("Conexões recusadas: 1 (limite por endereço: 1)"), std::string::npos)
      << Lines;
  // The retries above may have been refused too, until the listener saw the close.
  EXPECT_NE(Lines.find("limite total: "), std::string::npos) << Lines;
  for (const testing::TLogLine& Line : Log.Lines()) EXPECT_TRUE(Line.IsError) << Line.Msg;
}

// Hosts on the network that fill every place they may take leave the loopback share free: the
// machine's own browser is still served. Here only 127.0.0.1 counts as this machine, so that
// 127.0.0.2 to 127.0.0.9 stand for eight hosts on the network.
TEST(THttpListenerLimitsTest, NetworkPeersFillingTheirShareLeaveLoopbackServed) {
  testing::TLogCapture Log;
  THttpListener Listener;
  THttpListenerOptions Options;
  Options.MaxConnectionsPerAddress = 4;
  Options.MaxConnections = 32;
  Options.LoopbackConnections = 8;
  Options.IsLoopback = [](std::string_view AAddress) { return AAddress == "127.0.0.1"; };
  StartListener(Listener, Options, Log);
  const uint16_t Port = Listener.BoundPort();

  std::vector<std::unique_ptr<TRawConnection>> Idle;
  for (int Host = 2; Host <= 9; ++Host) {
    for (int I = 0; I < Options.MaxConnectionsPerAddress; ++I) {
      Idle.push_back(std::make_unique<TRawConnection>(Port, "127.0.0." + std::to_string(Host)));
      ASSERT_TRUE(Idle.back()->Connected());
    }
  }
  // Connections are admitted in the order they are accepted: by the time the loopback request
  // is, every idle one has been admitted or refused.
  EXPECT_EQ(THttpTestClient(10s)
                .Send("GET", "http://127.0.0.1:" + std::to_string(Port) + "/", {}, {}, "127.0.0.1")
                .Body,
            "ok");
  int Refused = 0;
  // The refused ones were closed before the loopback request was accepted.
  for (auto& Connection : Idle) Refused += Connection->ClosedWithoutAnswer(20ms) ? 1 : 0;
  EXPECT_EQ(Refused, 8) << "32 tried; the network's share is 24";
}

// A failure that escapes the handler is answered 500 and said in the log, with what it was.
TEST(THttpListenerLimitsTest, AFailureEscapingTheHandlerIsLogged) {
  testing::TLogCapture Log;
  THttpListener Listener;
  StartListener(Listener, {}, Log);
  Listener.Deactivate();
  Listener.SetHandler([](const THttpRequest& ARequest, THttpResponse&) {
    if (ARequest.Path == "/int") throw 7;
    throw std::runtime_error("handler broke");
  });
  Listener.Activate();
  const std::string Base = "http://127.0.0.1:" + std::to_string(Listener.BoundPort());
  EXPECT_EQ(THttpTestClient().Get(Base + "/").StatusCode, 500);
  EXPECT_EQ(THttpTestClient().Get(Base + "/int").StatusCode, 500);
  Listener.Deactivate();
  EXPECT_TRUE(
      Log.Contains("Falha não tratada ao atender 127.0.0.1: handler broke; respondida com 500"));
  EXPECT_TRUE(Log.Contains(
      "Falha não tratada ao atender 127.0.0.1: falha desconhecida; respondida com 500"));
  for (const testing::TLogLine& Line : Log.Lines()) EXPECT_TRUE(Line.IsError) << Line.Msg;
}

// A client that keeps sending a byte now and then never finishes its request; it is cut off at the
// deadline whatever it trickles, and the handler never sees it.
TEST(THttpListenerLimitsTest, ATricklingClientIsCutAtTheDeadline) {
  testing::TLogCapture Log;
  THttpListener Listener;
  THttpListenerOptions Options;
  Options.RequestDeadline = 1s;
  std::atomic<int> Handled{0};
  StartListener(Listener, Options, Log);
  Listener.Deactivate();
  Listener.SetHandler([&Handled](const THttpRequest&, THttpResponse&) { ++Handled; });
  Listener.Activate();

  TRawConnection Trickler(Listener.BoundPort());
  ASSERT_TRUE(Trickler.Connected());
  const std::string Request = "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n";
  const auto Start = std::chrono::steady_clock::now();
  bool Closed = false;
  for (std::size_t Sent = 0; !Closed && std::chrono::steady_clock::now() - Start < 20s; ++Sent) {
    Trickler.Send(std::string(1, Sent < Request.size() ? Request[Sent] : 'x'));
    Closed = Trickler.ClosedWithoutAnswer(100ms);
  }
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  EXPECT_TRUE(Closed);
  EXPECT_GE(Elapsed, 900ms);
  EXPECT_LT(Elapsed, 15s);
  EXPECT_EQ(Handled, 0);
}

// With LoopbackOnly the listener binds 127.0.0.1 and ::1 alone; by default every address.
TEST(THttpListenerLimitsTest, LoopbackOnlyListensOnTheLoopbackAddresses) {
  testing::TLogCapture Log;
  THttpListener Everywhere;
  StartListener(Everywhere, {}, Log);
  const std::vector<std::string> Any = Ipv6LoopbackAvailable()
                                           ? std::vector<std::string>{"0.0.0.0", "::"}
                                           : std::vector<std::string>{"0.0.0.0"};
  EXPECT_EQ(Everywhere.BoundAddresses(), Any);
  Everywhere.Deactivate();
  EXPECT_TRUE(Everywhere.BoundAddresses().empty());

  THttpListener Local;
  THttpListenerOptions Options;
  Options.LoopbackOnly = true;
  StartListener(Local, Options, Log);
  const std::vector<std::string> Loopback = Ipv6LoopbackAvailable()
                                                ? std::vector<std::string>{"127.0.0.1", "::1"}
                                                : std::vector<std::string>{"127.0.0.1"};
  EXPECT_EQ(Local.BoundAddresses(), Loopback);
  const std::string Port = std::to_string(Local.BoundPort());
  EXPECT_EQ(THttpTestClient().Get("http://127.0.0.1:" + Port + "/").Body, "ok");

  // Where the machine has an address of its own besides the loopback, nothing answers there. A
  // datagram socket "connected" to a documentation address learns which local address the
  // default route would use; nothing is sent.
  std::string Outside;
  asio::io_context Io;
  asio::ip::udp::socket Probe(Io);
  TErrorCode Error;
  Probe.open(asio::ip::udp::v4(), Error);
  if (!Error) Probe.connect({asio::ip::make_address_v4("198.51.100.1"), 9}, Error);
  const asio::ip::udp::endpoint Route =
      Error ? asio::ip::udp::endpoint() : Probe.local_endpoint(Error);
  if (!Error && !Route.address().is_loopback() && !Route.address().is_unspecified()) {
    Outside = Route.address().to_string();
  }
  if (Outside.empty()) GTEST_SKIP() << "this machine has no address besides the loopback";
  EXPECT_THROW(THttpTestClient(2s).Get("http://" + Outside + ":" + Port + "/"), TFailure);
}

// Many clients at once, each checking that it got the answer to its own request.
TEST(THttpListenerConcurrency, ParallelClientsEachGetTheirOwnAnswer) {
  std::atomic<int> Handled{0};
  THttpListener Listener;
  Listener.SetDefaultPort(0);
  Listener.SetHandler([&Handled](const THttpRequest& ARequest, THttpResponse& AResponse) {
    AResponse.Body = ARequest.Path + "|" + ARequest.Body;
    ++Handled;
  });
  Listener.Activate();
  const std::string Base = "http://127.0.0.1:" + std::to_string(Listener.BoundPort());

  constexpr int kClients = 12;
  constexpr int kRequestsEach = 40;
  std::atomic<int> Wrong{0};
  std::vector<std::thread> Clients;
  for (int C = 0; C < kClients; ++C) {
    Clients.emplace_back([&, C] {
      THttpTestClient Client;
      for (int R = 0; R < kRequestsEach; ++R) {
        const std::string Path = "/c" + std::to_string(C);
        const std::string Body = "request " + std::to_string(R);
        try {
          THttpTestResponse Answer =
              Client.Send("POST", Base + Path, {{"Content-Type", "text/plain"}}, Body);
          if (Answer.StatusCode != 200 || Answer.Body != Path + "|" + Body) ++Wrong;
        } catch (const TFailure&) {
          ++Wrong;
        }
      }
    });
  }
  for (std::thread& Client : Clients) Client.join();
  Listener.Deactivate();
  EXPECT_EQ(Wrong, 0);
  EXPECT_EQ(Handled, kClients * kRequestsEach);
}

// Deactivate while clients keep connecting: it returns, every client call either got a whole
// answer or failed cleanly, and the port is closed afterwards.
TEST(THttpListenerConcurrency, DeactivateUnderLoad) {
  THttpListener Listener;
  Listener.SetDefaultPort(0);
  Listener.SetHandler([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.Body = std::string(1000, 'x');
  });
  Listener.Activate();
  const std::string Url = "http://127.0.0.1:" + std::to_string(Listener.BoundPort()) + "/";

  std::atomic<bool> Stop{false};
  std::atomic<int> Answered{0};
  std::atomic<int> Broken{0};
  std::vector<std::thread> Clients;
  for (int C = 0; C < 8; ++C) {
    Clients.emplace_back([&] {
      THttpTestClient Client(5s);
      while (!Stop) {
        try {
          THttpTestResponse Answer = Client.Get(Url);
          if (Answer.StatusCode == 200 && Answer.Body.size() == 1000) {
            ++Answered;
          } else {
            ++Broken;
          }
        } catch (const TFailure&) {
          // Refused or cut off by the shutdown: expected once Deactivate has begun.
        }
      }
    });
  }
  const auto GiveUp = std::chrono::steady_clock::now() + 30s;
  while (Answered < 100 && std::chrono::steady_clock::now() < GiveUp) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_GE(Answered, 100);
  Listener.Deactivate();
  EXPECT_FALSE(Listener.Active());
  Stop = true;
  for (std::thread& Client : Clients) Client.join();
  EXPECT_EQ(Broken, 0);
  EXPECT_THROW(THttpTestClient().Get(Url), TFailure);
}

}  // namespace
}  // namespace vantiso
