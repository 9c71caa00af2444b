// The HTTP listener's wire format: the bytes of an answer (status line, the headers in their order,
// which of the handler's headers are dropped) and the request a handler sees, made from the parts
// of a parsed message. Pure functions on plain values, safe from any thread; the parser itself
// stays with the listener.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_message.h"

namespace vantiso {

// Sent before reading the body of a request that asks for it (see WantsContinue).
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Whether a request of HTTP version AVersion (10 * major + minor) whose Expect header is AExpect
// waits for kContinue before it sends its body.
bool WantsContinue(unsigned AVersion, std::string_view AExpect);

// An answer as it goes out: the head, then the body bytes. Body views AResponse's body, so it is
// valid as long as that response is.
struct TWireResponse {
  std::string Head;
  std::string_view Body;
};

// The head is the status line, Content-Type (with "; charset=" when CharSet is set), the
// handler's extra headers in their order, Content-Length and "Connection: close". A status code
// outside 100..999 goes out as 500; 1xx, 204 and 304 answers carry neither a body nor a
// Content-Length. AWithoutBody (HEAD) leaves the body out, while the head still tells the length
// it has.
// Extra headers that are the listener's to write, that have an empty name, or whose name or value
// holds CR, LF or NUL are dropped; so is the whole Content-Type when its text holds one of those.
TWireResponse ToWire(const THttpResponse& AResponse, bool AWithoutBody);

// The request a handler sees, from a parsed message: the request line's method token (as sent;
// methods are case-sensitive) and target,
// the header fields in arrival order (names as sent), the body and the peer's address as text.
THttpRequest ToRequest(std::string_view AMethod, std::string_view ATarget,
                       std::vector<std::pair<std::string, std::string>> AHeaders, std::string ABody,
                       std::string ARemoteAddress);

}  // namespace vantiso
