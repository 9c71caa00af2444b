// The request and response that the HTTP listener hands to its one handler. Plain values: a
// request is read by one connection thread only (ClientGone excepted), a response filled by it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiso {

struct THttpRequest {
  // Peer address as text: dotted IPv4 (also for IPv4 peers of the IPv6 socket) or IPv6.
  std::string RemoteAddress;
  // Request-line token as sent (methods are case-sensitive: "get" is not GET); for a POST
  // carrying a non-empty X-HTTP-Method-Override, X-HTTP-Method or X-METHOD-OVERRIDE header (first
  // non-empty one in that order), its value upper-cased instead.
  std::string Method;
  // Request target up to, not including, the first "?"; not percent-decoded.
  std::string Path;
  // Headers in arrival order, names as sent.
  std::vector<std::pair<std::string, std::string>> Headers;
  // False when there is no body, and for a form-urlencoded body, which this listener (like the
  // component it stands in for) takes as form parameters instead of a body stream.
  bool HasBody = false;
  std::string Body;
  // Whether the client has closed its connection; the listener sets it for the handler's
  // duration. Safe to call from any thread while the handler runs. Default: never gone.
  std::function<bool()> ClientGone = [] { return false; };

  // Value of the first header of that name (compared without regard to case), without
  // surrounding white space; empty when absent.
  std::string Header(std::string_view AName) const;
};

struct THttpResponse {
  int StatusCode = 200;
  std::string Body;  // UTF-8
  std::string ContentType = "text/html";
  std::string CharSet;
  // Extra headers. Content-Type, Content-Length, Connection and Transfer-Encoding are the
  // listener's to write and are skipped here, as is any header whose text holds a line break.
  std::vector<std::pair<std::string, std::string>> Headers;
  // Whatever the handler needs kept until the answer has been sent (a memory slot, say): the
  // listener destroys the response only after sending it.
  std::shared_ptr<const void> Hold;

  // Setting a name that is present replaces its value (names compared without regard to case).
  void SetHeader(std::string_view AName, std::string_view AValue);
  std::string Header(std::string_view AName) const;
};

// Called once per request, on the connection's own thread.
using THttpHandler = std::function<void(const THttpRequest&, THttpResponse&)>;

// Fills the listener's own answers, those it gives without the handler: AStatus 400, 413 or 431
// for a request it cannot read, 500 when the handler failed; AReason says so in a few English
// words. ARequest holds what was read of the request: the peer's address, and its headers when
// they could be read. Called on the connection's own thread, many at once.
using THttpErrorWriter = std::function<void(
    int AStatus, std::string_view AReason, const THttpRequest& ARequest, THttpResponse& AResponse)>;

}  // namespace vantiso
