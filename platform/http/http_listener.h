// THttpListener accepts HTTP/1.1 connections on every local IPv4 and IPv6 address (or on the
// loopback ones only), serves each on a thread of its own, one request per connection (no
// keep-alive), and hands every request, whatever its method, to one handler. Activate, Deactivate,
// the setters and the destructor are called from one controlling thread; the handler and the log
// run on connection and accept threads, many at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/connection_quota.h"
#include "platform/http/http_message.h"
#include "platform/log.h"

namespace vantiso {

// What bounds the listener's exposure. The defaults are the service's; tests shorten them.
struct THttpListenerOptions {
  // Default: false, every local address. True: 127.0.0.1 and ::1 only.
  bool LoopbackOnly = false;
  // Open connections from one peer address (an IPv6 peer: from its /64); the next one is closed
  // at once. A browser opens at most six per server, so 32 leaves room for several on one machine
  // (every local page comes from 127.0.0.1 or ::1). Default: 32.
  int MaxConnectionsPerAddress = 32;
  // Open connections in all, whatever their address; each holds a thread. Default: 256.
  int MaxConnections = 256;
  // Of MaxConnections, these are never given to peers off this machine, so that hosts on the
  // network holding idle connections cannot lock out the local browser. Default: 64.
  int LoopbackConnections = 64;
  // Which peer addresses are this machine's. Default: 127.0.0.0/8 and ::1 (IsLoopbackAddress).
  std::function<bool(std::string_view)> IsLoopback = IsLoopbackAddress;
  // From accepting a connection to the last byte of its request (headers and body); a client
  // that has not sent its whole request by then is dropped, however it trickles. Default: 30 s.
  std::chrono::milliseconds RequestDeadline{30000};
};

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
  // Writes the listener's own answers (see THttpErrorWriter), so that they carry the service's
  // shape and headers. Takes effect at the next Activate. Default: plain text. A writer that
  // throws gets the default instead.
  void SetErrorWriter(THttpErrorWriter AWriter);
  void SetOptions(const THttpListenerOptions& AOptions);
  // Receives the listener's own lines (connections refused over the limits), in Portuguese like
  // the rest of the service's log.
  void SetLog(TLogProc ALog);

  // Binds and starts accepting. Throws TFailure (kind kKindSocket) when it cannot; a failure to
  // bind says "bind" in its message. After a failure the listener is inactive.
  void Activate();
  // Stops accepting, closes connections still waiting for their request, lets requests being
  // handled finish, and returns only when no connection thread is left.
  void Deactivate();
  bool Active() const;
  uint16_t BoundPort() const;
  // While active: the local addresses listened on, as text ("0.0.0.0", "::", "127.0.0.1",
  // "::1"), IPv4 first. Controlling thread only.
  std::vector<std::string> BoundAddresses() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
