// The HTTP listener's socket helpers over socket_os.h: a gathered send that delivers every byte, a
// close that does not reset an answer still on its way, and a peer's address as text. Free
// functions on sockets the caller owns; they keep no state, so any thread may use them on the
// sockets it serves.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/socket_os.h"

struct addrinfo;
struct sockaddr_storage;

namespace vantiso {

// Sends every byte of the parts, in order, as one gathered write when the socket takes it all.
// ASocket may be non-blocking. Sending is not cut short by a stop event: an answer that was
// computed is delivered. Returns false when the peer is gone or reads nothing for AIdleTimeout.
bool SendAll(TSocketHandle ASocket, std::span<const std::string_view> AParts,
             std::chrono::milliseconds AIdleTimeout);

// Shuts the send side of non-blocking ASocket and, when the peer may still be sending
// (AInputMayRemain) or has sent more already, drains its input for at most ALingerTimeout or
// until AStop is signalled. The caller closes ASocket afterwards.
void CloseGracefully(TSocketHandle ASocket, TSocketHandle AStop, bool AInputMayRemain,
                     std::chrono::milliseconds ALingerTimeout);

// Dotted text for IPv4 peers, IPv4-mapped IPv6 ones included; IPv6 text otherwise; empty for any
// other address family.
std::string PeerText(const sockaddr_storage& APeer);

// An IP literal and a port as the system's address, for socket_os's Connect; null when AText is
// not a literal. (Both systems spell this getaddrinfo; Windows' must be started first.)
struct TAddressInfoDeleter {
  void operator()(addrinfo* AInfo) const;
};
using TAddressInfo = std::unique_ptr<addrinfo, TAddressInfoDeleter>;
TAddressInfo NumericAddress(const std::string& AText, std::uint16_t APort);

}  // namespace vantiso
