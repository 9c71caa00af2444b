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
  std::vector<std::string_view> Parts(AParts.begin(), AParts.end());
  std::size_t First = 0;
  while (First < Parts.size()) {
    if (Parts[First].empty()) {
      ++First;
      continue;
    }
    const TTransfer Sent = SendSome(ASocket, std::span(Parts).subspan(First));
    if (Sent.Status == TTransferStatus::WouldBlock) {
      if (WaitFor(ASocket, TDirection::Send, kNoSocket, AIdleTimeout) != TWait::Ready) return false;
      continue;
    }
    if (Sent.Status != TTransferStatus::Done) return false;
    std::size_t Left = Sent.Count;
    for (std::size_t I = First; I < Parts.size() && Left > 0; ++I) {
      const std::size_t Take = std::min(Left, Parts[I].size());
      Parts[I].remove_prefix(Take);
      Left -= Take;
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
  std::array<char, 4096> Scratch;
  if (!AInputMayRemain &&
      Receive(ASocket, std::span(Scratch).first(1), true).Status != TTransferStatus::Done) {
    return;
  }
  const auto Deadline = std::chrono::steady_clock::now() + ALingerTimeout;
  for (;;) {
    const TTransfer Received = Receive(ASocket, Scratch);
    if (Received.Status == TTransferStatus::Done) continue;
    if (Received.Status != TTransferStatus::WouldBlock) return;
    auto Left =
        std::chrono::duration_cast<TMilliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0 || WaitFor(ASocket, TDirection::Receive, AStop, Left) != TWait::Ready) {
      return;
    }
  }
}

std::string PeerText(const sockaddr_storage& APeer) {
  std::array<char, INET6_ADDRSTRLEN> Text{};
  const char* Done = nullptr;
  if (APeer.ss_family == AF_INET) {
    const auto& Peer = reinterpret_cast<const sockaddr_in&>(APeer);
    Done = ::inet_ntop(AF_INET, &Peer.sin_addr, Text.data(), Text.size());
  } else if (APeer.ss_family == AF_INET6) {
    const auto& Peer = reinterpret_cast<const sockaddr_in6&>(APeer);
    if (IN6_IS_ADDR_V4MAPPED(&Peer.sin6_addr)) {
      Done = ::inet_ntop(AF_INET, &Peer.sin6_addr.s6_addr[12], Text.data(), Text.size());
    } else {
      Done = ::inet_ntop(AF_INET6, &Peer.sin6_addr, Text.data(), Text.size());
    }
  }
  return Done ? std::string(Text.data()) : std::string();
}

void TAddressInfoDeleter::operator()(addrinfo* AInfo) const { ::freeaddrinfo(AInfo); }

TAddressInfo NumericAddress(const std::string& AText, std::uint16_t APort) {
  addrinfo Hints{};
  Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (::getaddrinfo(AText.c_str(), std::to_string(APort).c_str(), &Hints, &Found) != 0) return {};
  return TAddressInfo(Found);
}

}  // namespace vantiso
