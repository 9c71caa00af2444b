// THttpListener accepts HTTP/1.1 connections on every local IPv4 and IPv6 address, serves each
// on a thread of its own, one request per connection (no keep-alive), and hands every request,
// whatever its method, to one handler. Activate, Deactivate and the destructor are called from
// one controlling thread; the handler runs on connection threads, many at once.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/http/http_message.h"

namespace vantiso {

class THttpListener {
 public:
  THttpListener();
  ~THttpListener();  // deactivates
  THttpListener(const THttpListener&) = delete;
  THttpListener& operator=(const THttpListener&) = delete;

  // Both take effect at the next Activate. Default port: 8080. Port 0 picks a free port (tests);
  // BoundPort tells which. The handler must be safe to call on many threads at once.
  void SetDefaultPort(uint16_t APort);
  void SetHandler(THttpHandler AHandler);

  // Binds and starts accepting. Throws TFailure (kind kKindSocket) when it cannot; a failure to
  // bind says "bind" in its message. After a failure the listener is inactive.
  void Activate();
  // Stops accepting, closes connections still waiting for their request, lets requests being
  // handled finish, and returns only when no connection thread is left.
  void Deactivate();
  bool Active() const;
  uint16_t BoundPort() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
