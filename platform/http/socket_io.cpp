#include "platform/http/socket_io.h"

// The address types and inet_ntop are the same on both systems; only their headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include <algorithm>
#include <array>
#include <vector>

namespace vantiso {

using TMilliseconds = std::chrono::milliseconds;

bool SendAll(TSocketHandle ASocket, std::span<const std::string_view> AParts,
             TMilliseconds AIdleTimeout) {
  std::vector<std::string_view> parts(AParts.begin(), AParts.end());
  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].empty()) {
      ++first;
      continue;
    }
    const TTransfer sent = SendSome(ASocket, std::span(parts).subspan(first));
    if (sent.Status == TTransferStatus::WouldBlock) {
      if (WaitFor(ASocket, TDirection::Send, kNoSocket, AIdleTimeout) != TWait::Ready) return false;
      continue;
    }
    if (sent.Status != TTransferStatus::Done) return false;
    std::size_t left = sent.Count;
    for (std::size_t i = first; i < parts.size() && left > 0; ++i) {
      const std::size_t take = std::min(left, parts[i].size());
      parts[i].remove_prefix(take);
      left -= take;
    }
  }
  return true;
}

// Closing a socket that still holds unread input makes the kernel send a reset, which can destroy
// the answer still on its way to the peer. So the send side is shut first and, when the peer may
// still be sending (a refused request, a pipelined one), its input is drained for a short while.
void CloseGracefully(TSocketHandle ASocket, TSocketHandle AStop, bool AInputMayRemain,
                     TMilliseconds ALingerTimeout) {
  ShutdownSend(ASocket);
  std::array<char, 4096> scratch;
  if (!AInputMayRemain &&
      Receive(ASocket, std::span(scratch).first(1), true).Status != TTransferStatus::Done) {
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + ALingerTimeout;
  for (;;) {
    const TTransfer received = Receive(ASocket, scratch);
    if (received.Status == TTransferStatus::Done) continue;
    if (received.Status != TTransferStatus::WouldBlock) return;
    auto left =
        std::chrono::duration_cast<TMilliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitFor(ASocket, TDirection::Receive, AStop, left) != TWait::Ready) {
      return;
    }
  }
}

std::string PeerText(const sockaddr_storage& APeer) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  const char* done = nullptr;
  if (APeer.ss_family == AF_INET) {
    const auto& peer = reinterpret_cast<const sockaddr_in&>(APeer);
    done = ::inet_ntop(AF_INET, &peer.sin_addr, text.data(), text.size());
  } else if (APeer.ss_family == AF_INET6) {
    const auto& peer = reinterpret_cast<const sockaddr_in6&>(APeer);
    if (IN6_IS_ADDR_V4MAPPED(&peer.sin6_addr)) {
      done = ::inet_ntop(AF_INET, &peer.sin6_addr.s6_addr[12], text.data(), text.size());
    } else {
      done = ::inet_ntop(AF_INET6, &peer.sin6_addr, text.data(), text.size());
    }
  }
  return done ? std::string(text.data()) : std::string();
}

void TAddressInfoDeleter::operator()(addrinfo* AInfo) const { ::freeaddrinfo(AInfo); }

TAddressInfo NumericAddress(const std::string& AText, std::uint16_t APort) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(AText.c_str(), std::to_string(APort).c_str(), &hints, &found) != 0) return {};
  return TAddressInfo(found);
}

}  // namespace vantiso
