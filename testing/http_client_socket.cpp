// THttpTestClient over the listener's own socket calls (socket_os.h), for Windows, which has no
// libcurl package to build with. It speaks just what the listener answers: one request per
// connection, "Connection: close", a Content-Length or no body, never chunked.
#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/failure.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "platform/text/text.h"
#include "testing/http_client.h"

namespace vantiso {

namespace {

using TClock = std::chrono::steady_clock;

// The pieces of an address that Send needs: Host and Port go to Connect, HostHeader and Target
// into the request head.
struct TUrl {
  std::string Host;  // without brackets
  // Stays 80 when the address names no port.
  std::uint16_t Port = 80;
  // The authority as written, with its brackets and port, since that is the form the Host header
  // takes.
  std::string HostHeader;
  // Path and query from the first slash on, or "/" when the address has none.
  std::string Target;
};

// "http://127.0.0.1:8080/x?y=1" or "http://[::1]:8080/": IP literals only, as the tests use.
bool ParseUrl(std::string_view AUrl, TUrl& AParsed) {
  constexpr std::string_view kScheme = "http://";
  if (!AUrl.starts_with(kScheme)) return false;
  AUrl.remove_prefix(kScheme.size());
  const std::size_t Slash = AUrl.find('/');
  const std::string_view Authority = AUrl.substr(0, Slash);
  AParsed.Target = Slash == std::string_view::npos ? "/" : std::string(AUrl.substr(Slash));
  AParsed.HostHeader = Authority;
  std::string_view Port;
  // An IPv6 literal has colons of its own, so the port is looked for only behind the closing
  // bracket; elsewhere the first colon starts it.
  if (Authority.starts_with('[')) {
    const std::size_t Close = Authority.find(']');
    if (Close == std::string_view::npos) return false;
    AParsed.Host = Authority.substr(1, Close - 1);
    if (Close + 1 < Authority.size()) {
      if (Authority[Close + 1] != ':') return false;
      Port = Authority.substr(Close + 2);
    }
  } else {
    const std::size_t Colon = Authority.find(':');
    AParsed.Host = Authority.substr(0, Colon);
    if (Colon != std::string_view::npos) Port = Authority.substr(Colon + 1);
  }
  if (!Port.empty()) {
    unsigned long Number = 0;
    for (char C : Port) {
      // The range is checked after every digit, so a long run of digits is refused before Number
      // can overflow: "65536" passes as 6553 and fails on its last digit.
      if (C < '0' || C > '9' || (Number = Number * 10 + static_cast<unsigned>(C - '0')) > 65535) {
        return false;
      }
    }
    AParsed.Port = static_cast<std::uint16_t>(Number);
  }
  return !AParsed.Host.empty();
}

// Tells Send whether the caller gave a header, so that its own default is left out and the header
// does not go out twice.
bool HasHeaderNamed(const THttpTestHeaders& AHeaders, std::string_view AName) {
  for (const auto& Header : AHeaders) {
    if (EqualsIgnoringAsciiCase(Header.first, AName)) return true;
  }
  return false;
}

// Reads until the server closes; the listener always does after its answer.
std::string ReadToEnd(TSocketHandle ASocket, TClock::time_point ADeadline) {
  std::string Received;
  std::array<char, 16 * 1024> Chunk;
  for (;;) {
    // Recomputed on each round, so many small chunks share one deadline instead of each getting
    // the full time. Rounding up keeps a last fraction of a millisecond from counting as zero.
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(ADeadline - TClock::now());
    if (Left.count() <= 0 ||
        WaitFor(ASocket, TDirection::Receive, kNoSocket, Left) == TWait::TimedOut) {
      throw TFailure("timed out");
    }
    // A receive that would block matches no branch below and leads to another wait.
    const TTransfer Got = Receive(ASocket, Chunk);
    if (Got.Status == TTransferStatus::Done) {
      Received.append(Chunk.data(), Got.Count);
    } else if (Got.Status == TTransferStatus::Closed) {
      return Received;
    } else if (Got.Status == TTransferStatus::Failed) {
      throw TFailure("connection reset");
    }
  }
}

// The final answer of AReceived; interim ones (100 Continue) are skipped.
THttpTestResponse ParseAnswer(std::string_view AReceived, bool AWithoutBody) {
  THttpTestResponse Response;
  for (;;) {
    const std::size_t HeadEnd = AReceived.find("\r\n\r\n");
    if (!AReceived.starts_with("HTTP/") || HeadEnd == std::string_view::npos) {
      throw TFailure(AReceived.empty() ? "empty answer" : "no whole answer head");
    }
    // Keeps the line break of the last header line, so every line in Head ends with one and the
    // searches below always find it. A head with only a status line leaves Head empty after that
    // line is removed.
    std::string_view Head = AReceived.substr(0, HeadEnd + 2);
    AReceived.remove_prefix(HeadEnd + 4);
    const std::size_t LineEnd = Head.find("\r\n");
    const std::string_view StatusLine = Head.substr(0, LineEnd);
    Head.remove_prefix(LineEnd + 2);
    const std::size_t CodeStart = StatusLine.find(' ');
    // Room for a space and three digits: "HTTP/1.1 200" has its space at 8 and 12 characters, just
    // enough, and the reason may be missing.
    if (CodeStart == std::string_view::npos || StatusLine.size() < CodeStart + 4) {
      throw TFailure("bad status line");
    }
    Response.StatusCode = std::stol(std::string(StatusLine.substr(CodeStart + 1, 3)));
    // Skipped before the reason and headers are stored, so nothing of an interim answer stays in
    // Response; the next status code overwrites this one.
    if (Response.StatusCode >= 100 && Response.StatusCode < 200) continue;
    const std::size_t ReasonStart = StatusLine.find(' ', CodeStart + 1);
    Response.Reason = ReasonStart == std::string_view::npos
                          ? ""
                          : std::string(TrimControls(StatusLine.substr(ReasonStart + 1)));
    while (!Head.empty()) {
      const std::size_t End = Head.find("\r\n");
      const std::string_view Line = Head.substr(0, End);
      Head.remove_prefix(End + 2);
      const std::size_t Colon = Line.find(':');
      if (Colon == std::string_view::npos) continue;
      Response.Headers.emplace(std::string(TrimControls(Line.substr(0, Colon))),
                               std::string(TrimControls(Line.substr(Colon + 1))));
    }
    break;
  }
  // Must come before the length check: an answer to HEAD may announce the length of a body that is
  // not sent, which would otherwise look cut short.
  const bool NoBody = AWithoutBody || Response.StatusCode == 204 || Response.StatusCode == 304;
  if (NoBody) return Response;
  // With a length, fewer bytes are a failure and surplus ones are dropped; without one, the body
  // is everything up to the close.
  if (Response.HasHeader("Content-Length")) {
    const std::size_t Length = std::stoul(Response.Header("Content-Length"));
    if (AReceived.size() < Length) throw TFailure("answer cut short");
    AReceived = AReceived.substr(0, Length);
  }
  Response.Body = AReceived;
  return Response;
}

}  // namespace

// Only the limit outlives a call; each Send opens and closes its own socket.
struct THttpTestClient::TImpl {
  std::chrono::milliseconds Timeout;
};

THttpTestClient::THttpTestClient(std::chrono::milliseconds ATimeout)
    : FImpl(std::make_unique<TImpl>(TImpl{ATimeout})) {}

// Defined here because unique_ptr needs the complete TImpl to delete it.
THttpTestClient::~THttpTestClient() = default;

void THttpTestClient::SetTimeout(std::chrono::milliseconds ATimeout) { FImpl->Timeout = ATimeout; }

THttpTestResponse THttpTestClient::Send(std::string_view AMethod, const std::string& AUrl,
                                        const THttpTestHeaders& AHeaders, std::string_view ABody,
                                        const std::string& ASourceAddress) {
  const std::string Method(AMethod);
  try {
    TUrl Url;
    if (!ParseUrl(AUrl, Url)) throw TFailure("not an http:// address with an IP literal");
    // Set before connecting, so connecting, sending and reading draw on the same time.
    const auto Deadline = TClock::now() + FImpl->Timeout;
    std::string Error;
    TSocket Socket = Connect(Url.Host, Url.Port, ASourceAddress, FImpl->Timeout, Error);
    if (!Socket.Valid()) throw TFailure(Error);

    // As libcurl writes it: the caller's Host or Content-Length replaces the client's own.
    std::string Head = Method + " " + Url.Target + " HTTP/1.1\r\n";
    if (!HasHeaderNamed(AHeaders, "Host")) Head += "Host: " + Url.HostHeader + "\r\n";
    if (!HasHeaderNamed(AHeaders, "Accept")) Head += "Accept: */*\r\n";
    for (const auto& [Name, Value] : AHeaders) Head += Name + ": " + Value + "\r\n";
    // A POST without a body still announces "Content-Length: 0".
    const bool SendsBody = !ABody.empty() || Method == "POST";
    if (SendsBody && !HasHeaderNamed(AHeaders, "Content-Length")) {
      Head += "Content-Length: " + std::to_string(ABody.size()) + "\r\n";
    }
    Head += "\r\n";
    // Views into Head and the caller's body, so neither may change until SendAll returns.
    const std::array<std::string_view, 2> Parts = {Head, ABody};
    const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
    // A server that answers early (a refusal) may close before taking the whole body; its answer
    // is still read.
    SendAll(Socket.Get(), Parts, Left);
    return ParseAnswer(ReadToEnd(Socket.Get(), Deadline), Method == "HEAD");
  } catch (const TFailure& Failure) {
    throw TFailure(Method + " " + AUrl + " failed: " + Failure.Message());
  }
}

}  // namespace vantiso
