// THttpRequestParser turns the bytes of one HTTP/1.x request, fed as they arrive, into the
// THttpRequest a handler sees, and tells a request it must refuse (malformed, or over a size
// limit) from one still incomplete. The listener feeds it from a socket, the fuzz target from raw
// input. One parser per request, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_message.h"

namespace vantiso {

class THttpRequestParser {
 public:
  enum class TState {
    NeedMore,  // the request is not complete yet
    Done,      // the request is complete: TakeRequest
    Refused,   // malformed or over a limit: answer RefusalStatus and close
  };

  // Browsers may send every cookie of "localhost" (cookies ignore the port), so the header limit
  // is well above the usual 8 KiB.
  static constexpr std::size_t kHeaderLimit = 64 * 1024;
  // What the largest query document needs: the service runs statements of at most 64 KiB - 1
  // bytes, and JSON may write each byte as a six-byte \u00XX escape (384 KiB); the rest is room
  // for the other members. Larger bodies are refused before they are read into memory.
  static constexpr std::uint64_t kBodyLimit = 512 * 1024;

  THttpRequestParser();
  ~THttpRequestParser();
  THttpRequestParser(const THttpRequestParser&) = delete;
  THttpRequestParser& operator=(const THttpRequestParser&) = delete;

  // Takes the next bytes of the connection. Once Done or Refused, further bytes are kept aside
  // (see InputRemains) and the state stays.
  TState Feed(std::string_view ABytes);
  TState State() const;

  // The header is complete, the body still to come, and the client waits for
  // "100 Continue" before it sends it.
  bool AwaitsContinue() const;
  // Refused: 400 (malformed), 413 (body over kBodyLimit) or 431 (header over kHeaderLimit).
  int RefusalStatus() const;
  // Done: the request line's method is exactly "HEAD" (methods are case-sensitive), so the answer
  // goes without its body.
  bool IsHead() const;
  // Bytes arrived beyond the request (a pipelined one): the peer may still be sending.
  bool InputRemains() const;
  // Refused: what was read of the request, for the refusal's answer: its headers (the fields of a
  // header read whole, otherwise the whole lines received of it), no body.
  THttpRequest RefusedRequest(std::string ARemoteAddress) const;
  // Done: the request, once; ARemoteAddress as the listener reports the peer.
  THttpRequest TakeRequest(std::string ARemoteAddress);

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The request in ABytes when they hold one whole, readable request (bytes after it are ignored);
// nothing when they hold less or are refused.
std::optional<THttpRequest> ParseRequest(std::string_view ABytes, std::string ARemoteAddress = {});

}  // namespace vantiso
