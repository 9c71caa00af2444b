/*
 * Carries the socket interface out with Linux system calls: a handle is narrowed to a descriptor,
 * the call is made, and its result and errno become one of the interface's statuses. WaitFor and
 * WaitForAny share one poll helper that outlasts signals, and Connect relies on WaitFor to bound
 * its time. Sockets and the event are made close-on-exec by the call that creates them, which
 * leaves no gap in which another thread could start a program that inherits them. Where errno is
 * reported, it is read before a TSocket on its way out closes its descriptor, since that close may
 * overwrite it.
 */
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

// Descriptors are ints, so nothing is lost, and kNoSocket stays -1, which is never a valid
// descriptor.
int Fd(TSocketHandle ASocket) { return static_cast<int>(ASocket); }

std::string ErrorText(int AError) { return std::system_category().message(AError); }

// poll, resumed with the time left when a signal interrupts it; otherwise what poll returns.
int Poll(pollfd* AFds, nfds_t ACount, TMilliseconds ATimeout) {
  using TClock = std::chrono::steady_clock;
  // Fixed once, so repeated signals cannot stretch the wait; with a negative timeout it goes
  // unused.
  const auto deadline = TClock::now() + ATimeout;
  int waitMs = ATimeout.count() < 0 ? -1 : static_cast<int>(ATimeout.count());
  for (;;) {
    const int rc = ::poll(AFds, ACount, waitMs);
    if (rc >= 0 || errno != EINTR) return rc;
    // A wait without limit keeps its -1 and simply starts again.
    if (waitMs >= 0) {
      auto left = std::chrono::duration_cast<TMilliseconds>(deadline - TClock::now());
      // Clamped because poll takes a negative time as no limit. With 100 ms asked and a signal
      // after 30, about 70 remain; with a signal just past the deadline, -3 becomes 0 and poll
      // looks once more without waiting.
      waitMs = static_cast<int>(std::max<TMilliseconds::rep>(left.count(), 0));
    }
  }
}

short PollEvents(TDirection ADirection) {
  // Errors and hang-ups need no flag here, as poll reports them unasked.
  return ADirection == TDirection::Receive ? POLLIN : POLLOUT;
}

}  // namespace

void CloseSocket(TSocketHandle ASocket) { ::close(Fd(ASocket)); }

// The counter starts at 0, which reads as not signalled.
TStopEvent::TStopEvent() : FWatched(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!FWatched.Valid()) {
    throw TFailure("Could not create the listener's stop event. " + ErrorText(errno) + ".",
                   kKindSocket);
  }
}

// Adds 1 to the counter. An eventfd polls readable while its counter is above zero, so without a
// read it stays signalled, and a second call changes nothing for those who wait.
void TStopEvent::Signal() { ::eventfd_write(Fd(FWatched.Get()), 1); }

std::pair<TSocket, TSocket> SocketPair() {
  std::array<int, 2> fds{-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()) != 0) {
    // Both sockets are invalid on failure, so callers have to check them.
    return {};
  }
  return {TSocket(fds[0]), TSocket(fds[1])};
}

TSocket OpenListeningSocket(bool AIpv6, int& AError) {
  // Asio does not make its sockets close-on-exec: a program started from ours (the browser the
  // window opens) would otherwise hold the port, and keep it after the service stops.
  TSocket socket(::socket(AIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  // The option is set only on a valid socket, so errno belongs to whichever of the two calls
  // failed.
  if (!socket.Valid() ||
      ::setsockopt(Fd(socket.Get()), SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
    AError = errno;
    return {};
  }
  return socket;
}

TSocket BindLoopback(std::uint16_t& APort, std::string& AError) {
  TSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  // The port stays 0, which asks bind to choose a free one.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if (!socket.Valid() || ::bind(Fd(socket.Get()), raw, size) != 0 ||
      ::getsockname(Fd(socket.Get()), raw, &size) != 0) {
    AError = ErrorText(errno);
    return {};
  }
  // getsockname has written the chosen port over the 0, in network byte order. Port 8080 is stored
  // as the bytes 1F 90, which a little-endian machine would read as 36895 without ntohs.
  APort = ntohs(address.sin_port);
  return socket;
}

bool Listen(TSocketHandle ASocket) { return ::listen(Fd(ASocket), SOMAXCONN) == 0; }

TAccepted Accept(TSocketHandle AListening) {
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof(peer);
  // On Linux an accepted socket does not take over the listening one's non-blocking mode, so both
  // flags are asked for here.
  const int accepted = ::accept4(Fd(AListening), reinterpret_cast<sockaddr*>(&peer), &peerSize,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (accepted >= 0) return {TAcceptStatus::Accepted, TSocket(accepted), PeerText(peer)};
  if (errno == EAGAIN || errno == EWOULDBLOCK) return {TAcceptStatus::WouldBlock, {}, {}};
  if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) {
    return {TAcceptStatus::Retry, {}, {}};
  }
  // The defaults mean Failed, with no socket and no peer.
  return {};
}

TSocket Connect(const std::string& AAddress, std::uint16_t APort, const std::string& ASource,
                TMilliseconds ATimeout, std::string& AError) {
  const TAddressInfo to = NumericAddress(AAddress, APort);
  const TAddressInfo from = ASource.empty() ? nullptr : NumericAddress(ASource, 0);
  if (!to || (!ASource.empty() && !from)) {
    AError = "not an IP address";
    return {};
  }
  TSocket socket(::socket(to->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // From here on error holds the first failure, and each later step runs only while it is 0.
  int error = socket.Valid() ? 0 : errno;
  // Binding comes before connect, which would otherwise pick the source address itself; port 0
  // leaves the source port to the system.
  if (error == 0 && from && ::bind(Fd(socket.Get()), from->ai_addr, from->ai_addrlen)) {
    error = errno;
  }
  if (error == 0 && ::connect(Fd(socket.Get()), to->ai_addr, to->ai_addrlen) != 0) {
    error = errno;
    // A non-blocking connect carries on in the background, and the socket becomes writable when it
    // ends, well or badly. SO_ERROR then tells which: 0 for a connection, ECONNREFUSED for a
    // refusal.
    if (error == EINPROGRESS) {
      socklen_t size = sizeof(error);
      if (WaitFor(socket.Get(), TDirection::Send, kNoSocket, ATimeout) != TWait::Ready) {
        error = ETIMEDOUT;
      } else if (::getsockopt(Fd(socket.Get()), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
    }
  }
  if (error == 0) return socket;
  AError = ErrorText(error);
  return {};
}

TWait WaitFor(TSocketHandle ASocket, TDirection ADirection, TSocketHandle AStop,
              TMilliseconds ATimeout) {
  std::array<pollfd, 2> fds{{{Fd(ASocket), PollEvents(ADirection), 0}, {Fd(AStop), POLLIN, 0}}};
  // Without a stop event the second entry holds no descriptor, and the count keeps poll from
  // looking at it.
  const nfds_t count = AStop != kNoSocket ? 2 : 1;
  const int rc = Poll(fds.data(), count, ATimeout);
  // The stop event is checked first, so it wins when both are ready.
  if (rc > 0) return (count == 2 && fds[1].revents != 0) ? TWait::Stopped : TWait::Ready;
  // A failed poll also counts as ready, which leaves the caller's next socket call to meet the
  // error.
  return rc == 0 ? TWait::TimedOut : TWait::Ready;
}

std::size_t WaitForAny(std::span<TWaitEntry> AEntries, TMilliseconds ATimeout) {
  std::vector<pollfd> fds;
  fds.reserve(AEntries.size());
  for (const TWaitEntry& entry : AEntries) {
    fds.push_back({Fd(entry.Socket), PollEvents(entry.Direction), 0});
  }
  const int rc = Poll(fds.data(), fds.size(), ATimeout);
  for (std::size_t i = 0; i < AEntries.size(); ++i) {
    // Written on every path, so a Ready left from an earlier call is cleared on timeout or
    // failure. poll counts the entries with events, so rc matches the number marked.
    AEntries[i].Ready = rc > 0 && fds[i].revents != 0;
  }
  return rc > 0 ? static_cast<std::size_t>(rc) : 0;
}

TTransfer SendSome(TSocketHandle ASocket, std::span<const std::string_view> AParts) {
  std::vector<iovec> parts(AParts.size());
  for (std::size_t i = 0; i < AParts.size(); ++i) {
    // The entries point at the caller's bytes without copying them; the cast is needed because
    // iov_base is not const, though sendmsg only reads.
    parts[i].iov_base = const_cast<char*>(AParts[i].data());
    parts[i].iov_len = AParts[i].size();
  }
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = parts.size();
  for (;;) {
    const ssize_t sent = ::sendmsg(Fd(ASocket), &message, MSG_NOSIGNAL);
    // The count may be less than the parts' total; SendAll then trims what went out and calls
    // again.
    if (sent >= 0) return {TTransferStatus::Done, static_cast<std::size_t>(sent)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransferStatus::WouldBlock};
    return {};
  }
}

TTransfer Receive(TSocketHandle ASocket, std::span<char> ABuffer, bool APeek) {
  for (;;) {
    const ssize_t received =
        ::recv(Fd(ASocket), ABuffer.data(), ABuffer.size(), APeek ? MSG_PEEK : 0);
    if (received > 0) return {TTransferStatus::Done, static_cast<std::size_t>(received)};
    // A receive into an empty buffer can return 0 as well, so ABuffer needs room for at least one
    // byte for this to mean the end.
    if (received == 0) return {TTransferStatus::Closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {TTransferStatus::WouldBlock};
    return {};
  }
}

void ShutdownSend(TSocketHandle ASocket) { ::shutdown(Fd(ASocket), SHUT_WR); }

void SetNoDelay(TSocketHandle ASocket) {
  const int noDelay = 1;
  ::setsockopt(Fd(ASocket), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

bool PeerGone(TSocketHandle ASocket) {
  // POLLRDHUP must be asked for to be reported; the other two flags tested below come unasked.
  pollfd peer{Fd(ASocket), POLLRDHUP, 0};
  // A time of 0 makes this a look without waiting. No event, or a failed poll, counts as the peer
  // being there.
  return ::poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace vantiso
