#include <gtest/gtest.h>

// Only the inheritance test looks at the process as Linux shows it (/proc, posix_spawn).
#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/http/http_listener.h"
#include "platform/http/http_message.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "platform/os/path.h"
#include "service/answers.h"
#include "service/firebird_server.h"
#include "service/origin_policy.h"
#include "testing/http_client.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using testing::TLogCapture;
using testing::TTempDir;

// A service object over a temporary data root and settings file, not started: the gate is
// exercised by calling HandleRequest directly.
struct TGateFixture {
  explicit TGateFixture(const std::string& ASettings = "") {
    std::string settings = root.File("vantiso.ini", ASettings);
    options.Port = 0;
    options.DataRoot = root.Native("ZKR/");
    options.ProgramFolder = root.Path();
    options.SettingsFile = settings;
    options.Clock = [this] { return now(); };
    options.SteadyClock = [this] {
      return std::chrono::steady_clock::time_point(now().time_since_epoch());
    };
  }
  TFirebirdServer& Server() {
    if (!server) server = std::make_unique<TFirebirdServer>(log.Proc(), options);
    return *server;
  }
  std::chrono::system_clock::time_point now() {
    std::lock_guard<std::mutex> lock(clockLock);
    return clock;
  }
  void Advance(std::chrono::milliseconds ADelta) {
    std::lock_guard<std::mutex> lock(clockLock);
    clock += ADelta;
  }
  THttpResponse Send(const std::string& AMethod, const std::string& AOrigin = "",
                     const std::string& AAddress = "127.0.0.1") {
    THttpRequest request;
    request.RemoteAddress = AAddress;
    request.Method = AMethod;
    request.Path = "/";
    if (!AOrigin.empty()) request.Headers.emplace_back("Origin", AOrigin);
    THttpResponse response;
    Server().HandleRequest(request, response);
    return response;
  }

  TTempDir root;
  TLogCapture log;
  TServerOptions options;
  std::mutex clockLock;
  std::chrono::system_clock::time_point clock{std::chrono::hours(24 * 365 * 50)};
  std::unique_ptr<TFirebirdServer> server;
};

TEST(RequestGate, AppliesTheOriginPolicyFromTheSettings) {
  TGateFixture gate("[SERVICO]\nDOMINIO_PERMITIDO=.Exemplo.com.br\n");
  for (const char* origin : {"https://app.exemplo.com.br", " HTTP://LOCALHOST:5173"}) {
    SCOPED_TRACE(origin);
    THttpResponse response = gate.Send("GET", origin);
    EXPECT_EQ(response.StatusCode, 200);
    // Echoed as the listener hands it over: without surrounding white space.
    THttpRequest sent;
    sent.Headers = {{"Origin", origin}};
    EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), sent.Header("Origin"));
  }
  THttpResponse refused = gate.Send("GET", "https://maliciousexemplo.com.br");
  EXPECT_EQ(refused.StatusCode, 403);
  EXPECT_EQ(refused.Header("Access-Control-Allow-Origin"), "");
}

TEST(RequestGate, RefusedOriginAnswers403AndCountsAsBlocked) {
  TGateFixture gate;
  for (const char* method : {"GET", "OPTIONS", "POST"}) {
    SCOPED_TRACE(method);
    THttpResponse response = gate.Send(method, "null", "10.1.2.3");
    EXPECT_EQ(response.StatusCode, 403);
    EXPECT_EQ(response.Body,
              "{\"success\":false,\"error\":\"Origem não autorizada\","
              "\"error_code\":\"FORBIDDEN_ORIGIN\"}");
    EXPECT_TRUE(gate.log.Contains("[SEGURANÇA] IP 10.1.2.3 - Origem não autorizada: null"));
  }
  EXPECT_EQ(gate.Server().BlockedRequests(), 3);
  EXPECT_EQ(gate.Server().RequestCount(), 3);
}

TEST(RequestGate, SetsSecurityAndCrossOriginHeaders) {
  TGateFixture gate;
  THttpResponse plain = gate.Send("GET");
  EXPECT_EQ(plain.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(plain.Header("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(plain.ContentType, "application/json");
  EXPECT_EQ(plain.CharSet, "utf-8");
  EXPECT_EQ(plain.Header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(plain.Header("Vary"), "");

  THttpRequest request;
  request.RemoteAddress = "127.0.0.1";
  request.Method = "OPTIONS";
  request.Path = "/";
  request.Headers = {{"Origin", "HTTP://LOCALHOST:5173"},
                     {"Access-Control-Request-Private-Network", "TRUE"}};
  THttpResponse preflight;
  gate.Server().HandleRequest(request, preflight);
  EXPECT_EQ(preflight.StatusCode, 204);
  EXPECT_EQ(preflight.Body, "");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "HTTP://LOCALHOST:5173");
  EXPECT_EQ(preflight.Header("Vary"), "Origin");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "Content-Type");
  EXPECT_EQ(preflight.Header("Access-Control-Max-Age"), "600");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Private-Network"), "true");

  request.Headers = {{"Origin", "http://localhost"},
                     {"Access-Control-Request-Private-Network", "yes"}};
  THttpResponse noPrivate;
  gate.Server().HandleRequest(request, noPrivate);
  EXPECT_EQ(noPrivate.Header("Access-Control-Allow-Private-Network"), "");
}

// A path as the JSON writer writes it: "/" and "\\" escaped.
std::string Escaped(const std::string& APath) {
  std::string out;
  for (char c : APath) {
    if (c == '/' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

TEST(RequestGate, StatusDocumentIsExact) {
  TGateFixture gate;
  gate.root.File("ZKR/HOST/HOST.FDB");
  gate.Send("GET");
  THttpResponse response = gate.Send("PUT");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Body,
            "{\"status\":\"running\",\"version\":\"1.0.0\",\"mode\":\"READ_ONLY\","
            "\"request_count\":2,\"blocked_requests\":0,\"databases\":[{\"name\":\"HOST\","
            "\"path\":\"" +
                Escaped(gate.root.Path() + "ZKR" + kPathSeparator + "HOST" + kPathSeparator +
                        "HOST.FDB") +
                "\",\"server\":\"localhost\",\"port\":3050,"
                "\"connected\":false}],\"allowed_commands\":[\"SELECT\"]}");
  EXPECT_EQ(gate.log.Lines().back().Msg, "Requisição #2 de 127.0.0.1 - PUT / (Origin: )");
}

TEST(RequestGate, EmptyCatalogueListsNoDatabases) {
  TGateFixture gate;
  THttpResponse response = gate.Send("DELETE");
  EXPECT_NE(response.Body.find("\"databases\":[]"), std::string::npos);
}

TEST(RateLimit, RefusesThe6001stUntilAPauseOfMoreThan60Seconds) {
  TGateFixture gate;
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(gate.Send("GET", "", "10.0.0.1").StatusCode, 200) << i;
    gate.Advance(5ms);
  }
  THttpResponse refused = gate.Send("GET", "", "10.0.0.1");
  EXPECT_EQ(refused.StatusCode, 429);
  EXPECT_EQ(refused.Body,
            "{\"success\":false,\"error\":\"Muitas requisições. Aguarde um momento.\","
            "\"error_code\":\"RATE_LIMIT_EXCEEDED\"}");
  // When the address is accepted again: 61 whole seconds after its last accepted request.
  EXPECT_EQ(refused.Header("Retry-After"), "61");
  EXPECT_EQ(refused.Header("Access-Control-Expose-Headers"), "");
  EXPECT_TRUE(gate.log.Contains(
      "[SEGURANÇA] IP 10.0.0.1 - Rate limit excedido - 6001 requisições em 1 minuto"));
  EXPECT_EQ(gate.Server().BlockedRequests(), 1);

  // Another address is limited on its own; preflight never counts.
  EXPECT_EQ(gate.Send("GET", "", "10.0.0.2").StatusCode, 200);
  EXPECT_EQ(gate.Send("OPTIONS", "http://localhost", "10.0.0.1").StatusCode, 204);

  // Measured from the last accepted request (5 ms before the refusal): 60.9 s is still 60 whole
  // seconds, and refusals do not move the start.
  gate.Advance(60900ms - 5ms);
  // A page on an allowed origin may read the header.
  refused = gate.Send("GET", "http://localhost", "10.0.0.1");
  EXPECT_EQ(refused.StatusCode, 429);
  EXPECT_EQ(refused.Header("Retry-After"), "1");
  EXPECT_EQ(refused.Header("Access-Control-Expose-Headers"), "Retry-After");
  EXPECT_EQ(gate.log.Count("Rate limit excedido - 6001 requisições"), 2);
  gate.Advance(100ms);
  EXPECT_EQ(gate.Send("GET", "", "10.0.0.1").StatusCode, 200);
  // A fresh count: 5999 more are accepted, then the limit again.
  for (int i = 1; i < 6000; ++i) ASSERT_EQ(gate.Send("GET", "", "10.0.0.1").StatusCode, 200);
  EXPECT_EQ(gate.Send("GET", "", "10.0.0.1").StatusCode, 429);
}

// The requests the limit does not count cannot flood the log: per address (an IPv6 one by its
// /64), the first 20 of a minute are written, the rest counted as blocked and summed up in one line
// once the minute has passed; the counted requests are written whatever the address sent before.
TEST(RateLimit, UncountedRequestsWriteTheirLinesWithinAnAllowance) {
  TGateFixture gate;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(gate.Send("GET", "https://outro.test", "10.0.0.9").StatusCode, 403);
    EXPECT_EQ(gate.Send("OPTIONS", "http://localhost", "10.0.0.9").StatusCode, 204);
    EXPECT_EQ(gate.Send("POST", "https://outro.test", "2001:db8:0:1::" + std::to_string(i + 1))
                  .StatusCode,
              403);
  }
  EXPECT_EQ(gate.Send("GET", "", "10.0.0.9").StatusCode, 200);
  EXPECT_EQ(gate.log.Count("de 10.0.0.9 - "), 21);  // 20 uncounted, then the counted one
  EXPECT_EQ(gate.log.Count("[SEGURANÇA] IP 10.0.0.9 - Origem não autorizada"), 10);
  EXPECT_EQ(gate.log.Count("[SEGURANÇA] IP 2001:db8:0:1::"), 20);
  EXPECT_EQ(gate.Server().BlockedRequests(), 100);
  // Another address has its own allowance.
  EXPECT_EQ(gate.Send("GET", "https://outro.test", "10.0.0.10").StatusCode, 403);
  EXPECT_TRUE(gate.log.Contains("[SEGURANÇA] IP 10.0.0.10 - Origem não autorizada"));

  gate.Advance(61s);
  EXPECT_EQ(gate.Send("GET", "https://outro.test", "10.0.0.9").StatusCode, 403);
  for (const char* summary :
       {"[SEGURANÇA] IP 10.0.0.9 - mais 80 requisições recusadas ou de pré-verificação no último "
        "minuto, não registradas",
        "[SEGURANÇA] IP 2001:db8:0:1::/64 - mais 30 requisições recusadas ou de pré-verificação no "
        "último minuto, não registradas"}) {
    EXPECT_EQ(gate.log.Count(summary), 1) << summary;
  }
  EXPECT_EQ(gate.log.Count("[SEGURANÇA] IP 10.0.0.9 - Origem não autorizada"), 11);
  gate.Advance(61s);
  gate.Send("GET");
  EXPECT_EQ(gate.log.Count(" - mais "), 2);  // each minute once; none for an allowance not used up
}

TEST(RateLimit, CountsAnIpv6PeerByItsNetwork) {
  TGateFixture gate;
  gate.options.RateLimit = 3;
  for (const char* address : {"2001:db8:0:1::1", "2001:db8:0:1::2", "2001:db8:0:1:ffff::3"}) {
    EXPECT_EQ(gate.Send("GET", "", address).StatusCode, 200) << address;
  }
  EXPECT_EQ(gate.Send("GET", "", "2001:db8:0:1::4").StatusCode, 429);
  EXPECT_TRUE(gate.log.Contains(
      "[SEGURANÇA] IP 2001:db8:0:1::4 - Rate limit excedido - 4 requisições em 1 minuto"));
  EXPECT_EQ(gate.Send("GET", "", "2001:db8:0:2::1").StatusCode, 200);
  // IPv4 addresses are counted one by one.
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
    EXPECT_EQ(gate.Send("GET", "", address).StatusCode, 200) << address;
  }
}

TEST(RequestGate, FailureEnvelopeAnswersWithTheFailureKind) {
  TGateFixture gate;
  THttpRequest request;
  request.RemoteAddress = "127.0.0.1";
  request.Method = "POST";
  request.Path = "/";
  THttpResponse response;
  gate.Server().HandleRequest(request, response);
  EXPECT_EQ(response.StatusCode, 500);
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Dados POST "
            "vazios\",\"error_class\":\"Exception\",\"error_code\":\"BAD_REQUEST\"}");
  EXPECT_TRUE(gate.log.Contains("Erro na requisição: Dados POST vazios (Exception)"));
}

// Over a real connection: what the listener and the gate do together.
TEST(HttpInterface, EveryMethodButPostAndOptionsGetsTheStatusDocument) {
  TGateFixture gate;
  ASSERT_TRUE(gate.Server().Start());
  const std::string url =
      "http://127.0.0.1:" + std::to_string(gate.Server().BoundPort()) + "/x?y=1";
  THttpTestClient client;
  for (const char* method : {"GET", "PUT", "DELETE", "BREW", "PATCH"}) {
    SCOPED_TRACE(method);
    auto response = client.Send(method, url);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_TRUE(response.Body.starts_with("{\"status\":\"running\""));
    EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.Header("Connection"), "close");
  }
  auto head = client.Send("HEAD", url);
  EXPECT_EQ(head.StatusCode, 200);
  EXPECT_EQ(head.Body, "");
  EXPECT_NE(head.Header("Content-Length"), "0");
  EXPECT_TRUE(gate.log.Contains(" - HEAD /x (Origin: )"));
  // Methods are case-sensitive: "head" is logged as sent and answered with its body.
  auto lowerHead = client.Send("head", url);
  EXPECT_TRUE(lowerHead.Body.starts_with("{\"status\":\"running\""));
  EXPECT_TRUE(gate.log.Contains(" - head /x (Origin: )"));

  auto overridden = client.Send("POST", url, {{"X-HTTP-Method-Override", "get"}}, "{}");
  EXPECT_EQ(overridden.StatusCode, 200);
  EXPECT_TRUE(overridden.Body.starts_with("{\"status\":\"running\""));
  EXPECT_TRUE(gate.log.Contains(" - GET /x (Origin: )"));

  auto preflight = client.Send("OPTIONS", url, {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(preflight.StatusCode, 204);
  EXPECT_EQ(preflight.Body, "");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "http://localhost:3000");

  // The status document counts the request that asked for it.
  auto status = client.Get(url);
  EXPECT_NE(status.Body.find("\"request_count\":" + std::to_string(gate.Server().RequestCount())),
            std::string::npos);
}

// The whole answer to ARequest sent as is over a fresh loopback connection, until the service
// closes it.
std::string RawExchange(uint16_t APort, std::string_view ARequest) {
  std::string error;
  const TSocket socket = Connect("127.0.0.1", APort, {}, 10s, error);
  EXPECT_TRUE(socket.Valid()) << error;
  SendAll(socket.Get(), {&ARequest, 1}, 10s);
  std::string answer;
  std::array<char, 4096> chunk;
  while (WaitFor(socket.Get(), TDirection::Receive, kNoSocket, 10s) == TWait::Ready) {
    const TTransfer got = Receive(socket.Get(), chunk);
    if (got.Status == TTransferStatus::WouldBlock) continue;
    if (got.Status != TTransferStatus::Done) break;
    answer.append(chunk.data(), got.Count);
  }
  return answer;
}

// The value of header AName in the head of a raw answer (names as the listener writes them).
std::string RawHeader(const std::string& AAnswer, const std::string& AName) {
  const std::string head = AAnswer.substr(0, AAnswer.find("\r\n\r\n") + 2);
  const std::size_t at = head.find("\r\n" + AName + ": ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + AName.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

// The listener answers a request it cannot read without the handler; a page must still be able
// to read why, so those answers have the service's shape and headers too.
TEST(HttpInterface, TheListenersOwnAnswersAreJsonWithTheServicesHeaders) {
  TGateFixture gate;
  ASSERT_TRUE(gate.Server().Start());
  const uint16_t port = gate.Server().BoundPort();
  const struct {
    const char* Name;
    std::string Head;  // the request line; the Origin and the rest follow
    std::string Rest;
    const char* Status;
    std::string Body;
  } cases[] = {
      {"garbage", "GARBAGE / HTTP/1.1\r\n", "Content-Length: abc\r\n\r\n", "400 Bad Request",
       R"({"success":false,"error":"Bad request","error_code":"BAD_REQUEST"})"},
      {"huge_header", "GET / HTTP/1.1\r\n", "X-Big: " + std::string(70000, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large",
       R"({"success":false,"error":"Request header too large","error_code":"HEADER_TOO_LARGE"})"},
      {"huge_body", "POST / HTTP/1.1\r\n", "Content-Length: 100000000\r\n\r\n",
       "413 Payload Too Large",
       R"({"success":false,"error":"Request body too large","error_code":"BODY_TOO_LARGE"})"},
  };
  for (const auto& c : cases) {
    for (const std::string origin : {"", "http://localhost:5173"}) {
      SCOPED_TRACE(std::string(c.Name) + " from " + origin);
      const std::string answer =
          RawExchange(port, c.Head + "Host: 127.0.0.1\r\n" +
                                (origin.empty() ? "" : "Origin: " + origin + "\r\n") + c.Rest);
      EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.Status + "\r\n", 0), 0u) << answer;
      EXPECT_EQ(RawHeader(answer, "Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(RawHeader(answer, "X-Content-Type-Options"), "nosniff");
      EXPECT_EQ(RawHeader(answer, "X-Frame-Options"), "SAMEORIGIN");
      EXPECT_EQ(RawHeader(answer, "Access-Control-Allow-Origin"), origin);
      EXPECT_EQ(RawHeader(answer, "Vary"), origin.empty() ? "" : "Origin");
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), c.Body);
    }
  }
  // A foreign page gets no cross-origin headers here either.
  const std::string foreign =
      RawExchange(port,
                  "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://evil.example\r\n"
                  "Content-Length: 100000000\r\n\r\n");
  EXPECT_EQ(foreign.rfind("HTTP/1.1 413 ", 0), 0u) << foreign;
  EXPECT_EQ(RawHeader(foreign, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(RawHeader(foreign, "X-Frame-Options"), "SAMEORIGIN");
}

// A handler that fails outside the service's own failure envelope leaves the answer to the
// listener, which answers 500 through the service's writer.
TEST(HttpInterface, AFailedHandlerIsAnswered500AsJsonWithTheServicesHeaders) {
  const TOriginPolicy policy("");
  THttpListener listener;
  listener.SetDefaultPort(0);
  listener.SetHandler([](const THttpRequest&, THttpResponse& AResponse) {
    AResponse.SetHeader("X-Half-Done", "1");
    throw std::bad_alloc();
  });
  listener.SetErrorWriter([&policy](int AStatus, std::string_view AReason,
                                    const THttpRequest& ARequest, THttpResponse& AResponse) {
    AnswerListenerError(policy, AStatus, AReason, ARequest, AResponse);
  });
  listener.Activate();
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.BoundPort()) + "/";
  for (const std::string origin : {"", "http://127.0.0.1:8000"}) {
    SCOPED_TRACE(origin);
    THttpTestHeaders headers;
    if (!origin.empty()) headers.emplace_back("Origin", origin);
    const THttpTestResponse answer = THttpTestClient().Send("GET", url, headers);
    EXPECT_EQ(answer.StatusCode, 500);
    EXPECT_EQ(
        answer.Body,
        R"({"success":false,"error":"Internal server error","error_class":"Exception","error_code":"INTERNAL_ERROR"})");
    EXPECT_EQ(answer.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.Header("X-Frame-Options"), "SAMEORIGIN");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), origin);
    EXPECT_FALSE(answer.HasHeader("X-Half-Done"));
  }
  listener.Deactivate();
}

TEST(RequestGate, RequestTextCannotForgeLogLinesAndKeepsItsWholeLength) {
  TGateFixture gate;
  THttpRequest request;
  request.RemoteAddress = "127.0.0.1";
  request.Method = "POST";
  request.Path = "/x\r\n04:00:00 - [SEGURANÇA] falso";
  request.HasBody = true;
  request.Body = R"({"sql":"SELECT 1 FROM RDB$DATABASE","database":"X\n04:00:00 - )"
                 R"([SEGURANÇA] IP 1.2.3.4 - falso\u0000Y\udc00"})";
  THttpResponse response;
  gate.Server().HandleRequest(request, response);
  // The answer names the database whole: past the NUL, with the lone surrogate as U+FFFD.
  EXPECT_EQ(response.StatusCode, 500);
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Banco de dados \\\"X\\n04:00:00 - [SEGURANÇA] IP "
            "1.2.3.4 - falso\\u0000Y\xEF\xBF\xBD\\\" não "
            "configurado\",\"error_class\":\"Exception\",\"error_code\":\"UNKNOWN_DATABASE\"}");
  for (const auto& line : gate.log.Lines()) {
    EXPECT_EQ(line.Msg.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << line.Msg;
  }
  EXPECT_TRUE(gate.log.Contains("POST /x\\r\\n04:00:00 - [SEGURANÇA] falso (Origin: )"));
  EXPECT_TRUE(
      gate.log.Contains("Erro na requisição: Banco de dados \"X\\n04:00:00 - [SEGURANÇA] "
                        "IP 1.2.3.4 - falso\\x00Y\xEF\xBF\xBD\" não configurado (Exception)"));
}

// A value of any length from a request (the listener takes headers up to 64 KB and bodies up to
// 512 KB) makes a log line of a few hundred bytes that says how long the value was; the answer
// still names it whole.
TEST(RequestGate, HugeRequestValuesAreCutInLogLines) {
  TGateFixture gate("[SERVICO]\nDOMINIO_PERMITIDO=exemplo.com.br\n");
  const std::string name = "ç" + std::string(300000, 'D');
  const std::string origin = "http://" + std::string(60000, 'o') + ".exemplo.com.br";
  THttpRequest request;
  request.RemoteAddress = "127.0.0.1";
  request.Method = "POST";
  request.Path = "/" + std::string(60000, 'p');
  request.Headers.emplace_back("Origin", origin);
  request.HasBody = true;
  request.Body = R"({"sql":"SELECT 1 FROM RDB$DATABASE","database":")" + name + "\"}";
  THttpResponse response;
  gate.Server().HandleRequest(request, response);
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Banco de dados \\\"" + name +
                "\\\" não "
                "configurado\",\"error_class\":\"Exception\",\"error_code\":\"UNKNOWN_DATABASE\"}");

  THttpRequest refused;
  refused.RemoteAddress = "127.0.0.1";
  refused.Method = "GET";
  refused.Path = "/";
  refused.Headers.emplace_back("Origin", "http://elsewhere.example/" + std::string(60000, 'r'));
  THttpResponse refusal;
  gate.Server().HandleRequest(refused, refusal);
  EXPECT_EQ(refusal.StatusCode, 403);

  THttpRequest foreignHost = refused;
  foreignHost.Headers = {{"Host", std::string(60000, 'h') + ".example"}};
  THttpResponse hostRefusal;
  gate.Server().HandleRequest(foreignHost, hostRefusal);
  EXPECT_EQ(hostRefusal.StatusCode, 403);

  for (const auto& line : gate.log.Lines()) {
    EXPECT_LT(line.Msg.size(), 1500u) << line.Msg.substr(0, 100);
  }
  const std::string namePrefix = "ç" + std::string(198, 'D');
  for (const std::string& expected : std::vector<std::string>{
           " - POST /" + std::string(199, 'p') + "… (cortado, 60001 bytes) (Origin: http://ooo",
           "o… (cortado, 60022 bytes))",
           "Banco: " + namePrefix + "… (cortado, 300002 bytes) | SQL: SELECT 1 FROM RDB$DATABASE",
           "Erro na requisição: Banco de dados \"" + namePrefix,
           "[SEGURANÇA] IP 127.0.0.1 - Origem não autorizada: http://elsewhere.example/rrr",
           "[SEGURANÇA] IP 127.0.0.1 - Host não autorizado: hhh"}) {
    EXPECT_TRUE(gate.log.Contains(expected)) << expected;
  }
  EXPECT_EQ(gate.log.Count("(cortado, 60025 bytes)"), 2);  // the refused origin, its request line
  EXPECT_EQ(gate.log.Count("(cortado, 60008 bytes)"), 1);  // the foreign host
}

TEST(RequestGate, ARequestAddressedByAForeignNameIsRefused) {
  TGateFixture gate;
  gate.root.File("ZKR/HOST/HOST.FDB");
  for (const char* method : {"GET", "OPTIONS", "POST"}) {
    SCOPED_TRACE(method);
    THttpRequest request;
    request.RemoteAddress = "127.0.0.1";
    request.Method = method;
    request.Path = "/";
    request.Headers = {{"Host", "evil.example:8080"}};
    THttpResponse response;
    gate.Server().HandleRequest(request, response);
    EXPECT_EQ(response.StatusCode, 403);
    EXPECT_EQ(response.Body,
              "{\"success\":false,\"error\":\"Host não autorizado\","
              "\"error_code\":\"FORBIDDEN_HOST\"}");
    EXPECT_TRUE(
        gate.log.Contains("[SEGURANÇA] IP 127.0.0.1 - Host não autorizado: evil.example:8080"));
  }
  EXPECT_EQ(gate.Server().BlockedRequests(), 3);

  THttpRequest local;
  local.RemoteAddress = "127.0.0.1";
  local.Method = "GET";
  local.Path = "/";
  local.Headers = {{"Host", "localhost:8080"}};
  THttpResponse status;
  gate.Server().HandleRequest(local, status);
  EXPECT_EQ(status.StatusCode, 200);
}

TEST(ServerLifecycle, StartStopAndATakenPort) {
  TGateFixture first;
  EXPECT_FALSE(first.Server().Active());
  EXPECT_EQ(first.Server().RequestCount(), 0);
  ASSERT_TRUE(first.Server().Start());
  EXPECT_TRUE(first.Server().Active());
  first.log.Clear();
  EXPECT_TRUE(first.Server().Start());  // already active: nothing logged
  EXPECT_TRUE(first.log.Lines().empty());
  EXPECT_EQ(first.Server().LastError(), "");

  TGateFixture second;
  second.options.Port = first.Server().BoundPort();
  EXPECT_FALSE(second.Server().Start());
  EXPECT_FALSE(second.Server().Active());
  // The port it could not take, not the one the fixed start line names.
  const std::string expected = "Porta " + std::to_string(second.options.Port) +
                               " já está em uso. Feche outro vantiso (ex.: versão console antiga) "
                               "e reinicie.";
  EXPECT_EQ(second.Server().LastError(), expected);
  EXPECT_EQ(second.log.Lines().back().Msg, "Erro ao iniciar servidor HTTP: " + expected);
  EXPECT_TRUE(second.log.Lines().back().IsError);

  // Destroying an active object says so first; one never started logs nothing.
  first.server.reset();
  EXPECT_EQ(first.log.Messages(), std::vector<std::string>{"Parando servidor..."});
  second.log.Clear();
  second.server.reset();
  EXPECT_TRUE(second.log.Lines().empty());
}

TEST(ServerLifecycle, StartListsDatabasesAfterItsOwnLines) {
  TGateFixture gate;
  gate.root.File("ZKR/HOST/HOST.FDB");
  gate.root.File("ZKR/HOSTB/HOST.FDB");
  gate.Server();
  gate.log.Clear();
  ASSERT_TRUE(gate.Server().Start());
  std::vector<testing::TLogLine> lines = gate.log.Lines();
  ASSERT_EQ(lines.size(), 7u);
  // A fixed text: the service's port whatever the port bound.
  EXPECT_EQ(lines[0].Msg, "Servidor HTTP v1.0.0 iniciado na porta 8080");
  // Every address by default, with the port bound.
  const std::string port = std::to_string(gate.Server().BoundPort());
  EXPECT_NE(port, "8080");
  EXPECT_TRUE(lines[1].Msg == "Escutando em 0.0.0.0:" + port + " e [::]:" + port ||
              lines[1].Msg == "Escutando em 0.0.0.0:" + port)
      << lines[1].Msg;
  EXPECT_EQ(lines[2].Msg,
            "Aviso: o serviço aceita conexões de outros computadores da rede; use [SERVICO] "
            "SOMENTE_LOCAL=1 para aceitar só desta máquina");
  EXPECT_TRUE(lines[2].IsError);
  // Without a domain the line names only what is allowed.
  EXPECT_EQ(lines[3].Msg, "Origens autorizadas: localhost");
  EXPECT_TRUE(lines[4].Msg.starts_with("  - HOST"));
  EXPECT_TRUE(lines[5].Msg.starts_with("  - HOST"));
  // Which client library will speak to the database servers (or why none can).
  EXPECT_TRUE(lines[6].Msg.starts_with("Biblioteca cliente do Firebird")) << lines[6].Msg;
}

TEST(ServerLifecycle, SomenteLocalListensOnTheLoopbackAddressesOnly) {
  TGateFixture gate("[SERVICO]\nSOMENTE_LOCAL=1\n");
  gate.Server();
  gate.log.Clear();
  ASSERT_TRUE(gate.Server().Start());
  const std::vector<std::string> lines = gate.log.Messages();
  ASSERT_GE(lines.size(), 2u);
  const std::string port = std::to_string(gate.Server().BoundPort());
  EXPECT_TRUE(lines[1] == "Escutando em 127.0.0.1:" + port + " e [::1]:" + port ||
              lines[1] == "Escutando em 127.0.0.1:" + port)
      << lines[1];
  EXPECT_FALSE(gate.log.Contains("Aviso: o serviço aceita"));
  EXPECT_EQ(THttpTestClient().Get("http://127.0.0.1:" + port + "/").StatusCode, 200);
}

#ifndef _WIN32
// The descriptors open in this process, each as /proc shows its target ("socket:[123]").
std::set<std::string> OpenDescriptors() {
  std::set<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the iterator's own descriptor may be closed by now
    const auto target = std::filesystem::read_symlink(entry.path(), gone);
    if (!gone) targets.insert(target.string());
  }
  return targets;
}

// Runs "ls -l /proc/self/fd" as a child of this process; returns what it prints.
std::string DescriptorsOfAChild() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  char ls[] = "/bin/ls", dashL[] = "-l", folder[] = "/proc/self/fd";
  char* argv[] = {ls, dashL, folder, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, ls, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof(chunk))) > 0;) output.append(chunk, n);
  ::close(fds[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return output;
}

#endif

// A program the service's process starts (the browser of the portal link) must not inherit the
// listening sockets, a client's connection or the listener's stop event: it would keep the port
// and the connection after the service stops.
TEST(ServerLifecycle, ChildProcessesInheritNoDescriptorOfTheService) {
#ifdef _WIN32
  GTEST_SKIP() << "reads /proc and starts a child with posix_spawn; Windows sockets are made "
                  "not inheritable by socket_os_windows.cpp";
#else
  const std::set<std::string> before = OpenDescriptors();
  TGateFixture gate;
  ASSERT_TRUE(gate.Server().Start());
  const uint16_t port = gate.Server().BoundPort();
  // A connection still sending its request, so that its accepted socket is open on the service's
  // side. IPv4 connections are accepted in order: once a later one is answered, it is.
  std::string error;
  const TSocket client = Connect("127.0.0.1", port, {}, 10s, error);
  ASSERT_TRUE(client.Valid()) << error;
  const std::string_view partial = "GET / HTTP/1.1\r\n";
  ASSERT_TRUE(SendAll(client.Get(), {&partial, 1}, 10s));
  EXPECT_EQ(THttpTestClient().Get("http://127.0.0.1:" + std::to_string(port) + "/").StatusCode,
            200);

  std::vector<std::string> opened;
  for (const std::string& target : OpenDescriptors()) {
    if (!before.contains(target)) opened.push_back(target);
  }
  // Two listening sockets (one without IPv6), the accepted connection, the test's own end of it.
  EXPECT_GE(std::count_if(opened.begin(), opened.end(),
                          [](const std::string& t) { return t.starts_with("socket:"); }),
            3);
  const std::string child = DescriptorsOfAChild();
  ASSERT_NE(child.find("/proc/"), std::string::npos) << child;  // ls lists its own open folder
  for (const std::string& target : opened) {
    EXPECT_EQ(child.find(target), std::string::npos) << target << " reached the child:\n" << child;
  }
#endif
}

TEST(ServerLifecycle, StartNamesTheAllowedDomain) {
  TGateFixture gate("[SERVICO]\nDOMINIO_PERMITIDO=.Portal.Exemplo.com.br\n");
  gate.Server();
  gate.log.Clear();
  ASSERT_TRUE(gate.Server().Start());
  EXPECT_EQ(gate.log.Count("Origens autorizadas: "), 1);
  EXPECT_TRUE(gate.log.Contains("Origens autorizadas: *.portal.exemplo.com.br, localhost"));
}

// The settings' mistakes are said at the start, each as an error naming its line and what is used
// instead, and what is said to be used is what the service does: a domain written as an address
// lets the portal's pages in.
TEST(ServerLifecycle, SettingsMistakesAreSaidAtStart) {
  TGateFixture gate(
      "[SERVICO]\nDOMINIO_PERMITIDO=https://portal.exemplo.com.br/\n[BANCO]\n[SERVICO]\n"
      "DOMINIO_PERMITIDO=outro.test\n");
  ASSERT_TRUE(gate.Server().Start());
  const std::string file = gate.Server().Settings().FilesRead.at(0);
  std::vector<std::string> warnings;
  for (const testing::TLogLine& line : gate.log.Lines()) {
    if (!line.Msg.starts_with("Aviso: " + file + ",")) continue;
    EXPECT_TRUE(line.IsError) << line.Msg;
    warnings.push_back(line.Msg);
  }
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "Aviso: " + file +
                    ", linha 2: DOMINIO_PERMITIDO=https://portal.exemplo.com.br/: não é só um "
                    "nome de domínio (tem o esquema https:// e o caminho /); usando "
                    "portal.exemplo.com.br",
                "Aviso: " + file +
                    ", linha 4: [SERVICO]: seção repetida (só a primeira, da linha 1, é lida); "
                    "ignorada com suas chaves"}));
  EXPECT_TRUE(gate.log.Contains("Origens autorizadas: *.portal.exemplo.com.br, localhost"));
  EXPECT_EQ(gate.Send("OPTIONS", "https://app.portal.exemplo.com.br").StatusCode, 204);
}

#ifndef _WIN32
// Without a file given, the machine's settings come first and the user's keys win; the start says
// which files it read, and that everyone may change a machine file in a folder open to all.
TEST(ServerLifecycle, MachineSettingsComeFirstAndTheUsersWin) {
  TGateFixture gate;
  const std::string machine =
      gate.root.File("xdg/vantiso/vantiso.ini",
                     "[SERVICO]\nDOMINIO_PERMITIDO=portal.exemplo.com.br\n[BANCO]\nSENHA=x\n");
  const std::string user = gate.root.File("home/vantiso/vantiso.ini", "[BANCO]\nUSUARIO=LEITOR\n");
  std::filesystem::permissions(user, std::filesystem::perms(0600));
  std::filesystem::permissions(gate.root.Native("xdg/vantiso"), std::filesystem::perms(0777));
  gate.options.SettingsFile.clear();
  setenv("XDG_CONFIG_DIRS", gate.root.Native("xdg").c_str(), 1);
  setenv("XDG_CONFIG_HOME", gate.root.Native("home").c_str(), 1);
  ASSERT_TRUE(gate.Server().Start());
  unsetenv("XDG_CONFIG_DIRS");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(gate.log.Contains("Configurações lidas de: " + machine + ", " + user));
  EXPECT_TRUE(gate.log.Contains("Origens autorizadas: *.portal.exemplo.com.br, localhost"));
  EXPECT_EQ(gate.Server().Settings().DbUserName, "LEITOR");
  EXPECT_TRUE(
      gate.log.Contains("Aviso: " + machine +
                        " vale para todos os usuários desta máquina e pode ser alterado por "
                        "quem não é administrador"));
  EXPECT_EQ(gate.log.Count("pode ser alterado"), 1);
  // The machine's file is meant to be read by every user: its password is no warning.
  EXPECT_EQ(gate.log.Count("guarda a senha do banco"), 0);
}
#endif

}  // namespace
}  // namespace vantiso
