// The HTTP listener's POSIX socket helpers: a wait that also ends on a stop event, a gathered send
// that delivers every byte, a close that does not reset an answer still on its way, and a peer's
// address as text. Free functions on descriptors the caller owns; they keep no state, so any
// thread may use them on the sockets it serves.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace vantiso {

enum class TWait { Ready, Stopped, TimedOut };

// Waits for AEvents on AFd, for the stop event (when AStopFd is not -1) or for ATimeout (negative:
// no limit). Errors and hang-ups count as ready: the next call on the socket reports them.
TWait WaitFor(int AFd, short AEvents, int AStopFd, std::chrono::milliseconds ATimeout);

// Sends every byte of the parts, in order, as one gathered write when the socket takes it all. AFd
// may be non-blocking. Sending is not cut short by a stop event: an answer that was computed is
// delivered. Returns false when the peer is gone or reads nothing for AIdleTimeout.
bool SendAll(int AFd, std::span<const std::string_view> AParts,
             std::chrono::milliseconds AIdleTimeout);

// Shuts the send side of non-blocking AFd and, when the peer may still be sending
// (AInputMayRemain) or has sent more already, drains its input for at most ALingerTimeout or
// until the stop event. The caller closes AFd afterwards.
void CloseGracefully(int AFd, int AStopFd, bool AInputMayRemain,
                     std::chrono::milliseconds ALingerTimeout);

// Dotted text for IPv4 peers, IPv4-mapped IPv6 ones included; IPv6 text otherwise; empty for any
// other address family.
std::string PeerText(const sockaddr_storage& APeer);

}  // namespace vantiso
