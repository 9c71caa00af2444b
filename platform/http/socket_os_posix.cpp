#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"

namespace vantiso {

using TMilliseconds = std::chrono::milliseconds;

namespace {

int Fd(TSocketHandle ASocket) { return static_cast<int>(ASocket); }

std::string ErrorText(int AError) { return std::system_category().message(AError); }

// poll, resumed with the time left when a signal interrupts it; otherwise what poll returns.
int Poll(pollfd* AFds, nfds_t ACount, TMilliseconds ATimeout) {
  using TClock = std::chrono::steady_clock;
  const auto Deadline = TClock::now() + ATimeout;
  int WaitMs = ATimeout.count() < 0 ? -1 : static_cast<int>(ATimeout.count());
  for (;;) {
    const int Rc = ::poll(AFds, ACount, WaitMs);
    if (Rc >= 0 || errno != EINTR) return Rc;
    if (WaitMs >= 0) {
      auto Left = std::chrono::duration_cast<TMilliseconds>(Deadline - TClock::now());
      WaitMs = static_cast<int>(std::max<TMilliseconds::rep>(Left.count(), 0));
    }
  }
}

short PollEvents(TDirection ADirection) {
  return ADirection == TDirection::Receive ? POLLIN : POLLOUT;
}

}  // namespace

void CloseSocket(TSocketHandle ASocket) { ::close(Fd(ASocket)); }

TStopEvent::TStopEvent() : FWatched(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!FWatched.Valid()) {
    throw TFailure("Could not create the listener's stop event. " + ErrorText(errno) + ".",
                   kKindSocket);
  }
}

void TStopEvent::Signal() { ::eventfd_write(Fd(FWatched.Get()), 1); }

std::pair<TSocket, TSocket> SocketPair() {
  std::array<int, 2> Fds{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Fds.data()) != 0) {
    return {};
  }
  return {TSocket(Fds[0]), TSocket(Fds[1])};
}

TSocket OpenListeningSocket(bool AIpv6, int& AError) {
  // Asio does not make its sockets close-on-exec: a program started from ours (the browser the
  // window opens) would otherwise hold the port, and keep it after the service stops.
  TSocket Socket(::socket(AIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int One = 1;
  if (!Socket.Valid() ||
      ::setsockopt(Fd(Socket.Get()), SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One)) != 0) {
    AError = errno;
    return {};
  }
  return Socket;
}

TSocket BindLoopback(std::uint16_t& APort, std::string& AError) {
  TSocket Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof(Address);
  auto* Raw = reinterpret_cast<sockaddr*>(&Address);
  if (!Socket.Valid() || ::bind(Fd(Socket.Get()), Raw, Size) != 0 ||
      ::getsockname(Fd(Socket.Get()), Raw, &Size) != 0) {
    AError = ErrorText(errno);
    return {};
  }
  APort = ntohs(Address.sin_port);
  return Socket;
}

bool Listen(TSocketHandle ASocket) { return ::listen(Fd(ASocket), SOMAXCONN) == 0; }

TAccepted Accept(TSocketHandle AListening) {
  sockaddr_storage Peer{};
  socklen_t PeerSize = sizeof(Peer);
  const int Accepted = ::accept4(Fd(AListening), reinterpret_cast<sockaddr*>(&Peer), &PeerSize,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (Accepted >= 0) return {TAcceptStatus::Accepted, TSocket(Accepted), PeerText(Peer)};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {TAcceptStatus::WouldBlock, {}, {}};
  if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
    return {TAcceptStatus::Retry, {}, {}};
  }
  return {};
}

TSocket Connect(const std::string& AAddress, std::uint16_t APort, const std::string& ASource,
                TMilliseconds ATimeout, std::string& AError) {
  const TAddressInfo To = NumericAddress(AAddress, APort);
  const TAddressInfo From = ASource.empty() ? nullptr : NumericAddress(ASource, 0);
  if (!To || (!ASource.empty() && !From)) {
    AError = "not an IP address";
    return {};
  }
  TSocket Socket(::socket(To->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  int Error = Socket.Valid() ? 0 : errno;
  if (Error == 0 && From && ::bind(Fd(Socket.Get()), From->ai_addr, From->ai_addrlen)) {
    Error = errno;
  }
  if (Error == 0 && ::connect(Fd(Socket.Get()), To->ai_addr, To->ai_addrlen) != 0) {
    Error = errno;
    if (Error == EINPROGRESS) {
      socklen_t Size = sizeof(Error);
      if (WaitFor(Socket.Get(), TDirection::Send, kNoSocket, ATimeout) != TWait::Ready) {
        Error = ETIMEDOUT;
      } else if (::getsockopt(Fd(Socket.Get()), SOL_SOCKET, SO_ERROR, &Error, &Size) != 0) {
        Error = errno;
      }
    }
  }
  if (Error == 0) return Socket;
  AError = ErrorText(Error);
  return {};
}

TWait WaitFor(TSocketHandle ASocket, TDirection ADirection, TSocketHandle AStop,
              TMilliseconds ATimeout) {
  std::array<pollfd, 2> Fds{{{Fd(ASocket), PollEvents(ADirection), 0}, {Fd(AStop), POLLIN, 0}}};
  const nfds_t Count = AStop != kNoSocket ? 2 : 1;
  const int Rc = Poll(Fds.data(), Count, ATimeout);
  if (Rc > 0) return (Count == 2 && Fds[1].revents != 0) ? TWait::Stopped : TWait::Ready;
  return Rc == 0 ? TWait::TimedOut : TWait::Ready;
}

std::size_t WaitForAny(std::span<TWaitEntry> AEntries, TMilliseconds ATimeout) {
  std::vector<pollfd> Fds;
  Fds.reserve(AEntries.size());
  for (const TWaitEntry& Entry : AEntries) {
    Fds.push_back({Fd(Entry.Socket), PollEvents(Entry.Direction), 0});
  }
  const int Rc = Poll(Fds.data(), Fds.size(), ATimeout);
  for (std::size_t I = 0; I < AEntries.size(); ++I) {
    AEntries[I].Ready = Rc > 0 && Fds[I].revents != 0;
  }
  return Rc > 0 ? static_cast<std::size_t>(Rc) : 0;
}

TTransfer SendSome(TSocketHandle ASocket, std::span<const std::string_view> AParts) {
  std::vector<iovec> Parts(AParts.size());
  for (std::size_t I = 0; I < AParts.size(); ++I) {
    Parts[I].iov_base = const_cast<char*>(AParts[I].data());
    Parts[I].iov_len = AParts[I].size();
  }
  msghdr Message{};
  Message.msg_iov = Parts.data();
  Message.msg_iovlen = Parts.size();
  for (;;) {
    const ssize_t Sent = ::sendmsg(Fd(ASocket), &Message, MSG_NOSIGNAL);
    if (Sent >= 0) return {TTransferStatus::Done, static_cast<std::size_t>(Sent)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransferStatus::WouldBlock};
    return {};
  }
}

TTransfer Receive(TSocketHandle ASocket, std::span<char> ABuffer, bool APeek) {
  for (;;) {
    const ssize_t Received =
        ::recv(Fd(ASocket), ABuffer.data(), ABuffer.size(), APeek ? MSG_PEEK : 0);
    if (Received > 0) return {TTransferStatus::Done, static_cast<std::size_t>(Received)};
    if (Received == 0) return {TTransferStatus::Closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransferStatus::WouldBlock};
    return {};
  }
}

void ShutdownSend(TSocketHandle ASocket) { ::shutdown(Fd(ASocket), SHUT_WR); }

void SetNoDelay(TSocketHandle ASocket) {
  const int NoDelay = 1;
  ::setsockopt(Fd(ASocket), IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof(NoDelay));
}

bool PeerGone(TSocketHandle ASocket) {
  pollfd Peer{Fd(ASocket), POLLRDHUP, 0};
  return ::poll(&Peer, 1, 0) > 0 && (Peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace vantiso
