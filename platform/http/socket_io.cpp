#include "platform/http/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace vantiso {

using TMilliseconds = std::chrono::milliseconds;

TWait WaitFor(int AFd, short AEvents, int AStopFd, TMilliseconds ATimeout) {
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + ATimeout;
  std::array<pollfd, 2> Fds{{{AFd, AEvents, 0}, {AStopFd, POLLIN, 0}}};
  const nfds_t Count = AStopFd >= 0 ? 2 : 1;
  int WaitMs = ATimeout.count() < 0 ? -1 : static_cast<int>(ATimeout.count());
  for (;;) {
    int Rc = ::poll(Fds.data(), Count, WaitMs);
    if (Rc > 0) return (Count == 2 && Fds[1].revents != 0) ? TWait::Stopped : TWait::Ready;
    if (Rc == 0) return TWait::TimedOut;
    if (errno != EINTR) return TWait::Ready;
    if (WaitMs >= 0) {
      auto Left = std::chrono::duration_cast<TMilliseconds>(Deadline - TClock::now());
      WaitMs = static_cast<int>(std::max<TMilliseconds::rep>(Left.count(), 0));
    }
  }
}

bool SendAll(int AFd, std::span<const std::string_view> AParts, TMilliseconds AIdleTimeout) {
  const std::size_t N = AParts.size();
  std::vector<iovec> Parts(N);
  for (std::size_t I = 0; I < N; ++I) {
    Parts[I].iov_base = const_cast<char*>(AParts[I].data());
    Parts[I].iov_len = AParts[I].size();
  }
  std::size_t First = 0;
  while (First < N) {
    if (Parts[First].iov_len == 0) {
      ++First;
      continue;
    }
    msghdr Message{};
    Message.msg_iov = Parts.data() + First;
    Message.msg_iovlen = N - First;
    ssize_t Sent = ::sendmsg(AFd, &Message, MSG_NOSIGNAL);
    if (Sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (WaitFor(AFd, POLLOUT, -1, AIdleTimeout) != TWait::Ready) return false;
      continue;
    }
    auto Left = static_cast<std::size_t>(Sent);
    for (std::size_t I = First; I < N && Left > 0; ++I) {
      std::size_t Take = std::min(Left, Parts[I].iov_len);
      Parts[I].iov_base = static_cast<char*>(Parts[I].iov_base) + Take;
      Parts[I].iov_len -= Take;
      Left -= Take;
    }
  }
  return true;
}

// Closing a socket that still holds unread input makes the kernel send a reset, which can destroy
// the answer still on its way to the peer. So the send side is shut first and, when the peer may
// still be sending (a refused request, a pipelined one), its input is drained for a short while.
void CloseGracefully(int AFd, int AStopFd, bool AInputMayRemain, TMilliseconds ALingerTimeout) {
  ::shutdown(AFd, SHUT_WR);
  std::array<char, 4096> Scratch;
  if (!AInputMayRemain && ::recv(AFd, Scratch.data(), 1, MSG_PEEK) <= 0) return;
  const auto Deadline = std::chrono::steady_clock::now() + ALingerTimeout;
  for (;;) {
    ssize_t Received = ::recv(AFd, Scratch.data(), Scratch.size(), 0);
    if (Received > 0) continue;
    if (Received == 0) return;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    auto Left =
        std::chrono::duration_cast<TMilliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0 || WaitFor(AFd, POLLIN, AStopFd, Left) != TWait::Ready) return;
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

}  // namespace vantiso
