// Winsock has what the listener needs under other names: WSAPoll for poll, WSASend for sendmsg,
// SO_EXCLUSIVEADDRUSE for a port no other program may take, and handles marked not inheritable
// for close-on-exec. It has no eventfd and WSAPoll waits on sockets alone, so the stop event is a
// loopback connection.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/failure.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"

namespace vantiso {

using TMilliseconds = std::chrono::milliseconds;

namespace {

SOCKET Native(TSocketHandle ASocket) { return static_cast<SOCKET>(ASocket); }
// INVALID_SOCKET has all bits set, so it converts to -1, which is kNoSocket; a failed call's
// result can go straight into a TSocket and be tested with Valid.
TSocketHandle Handle(SOCKET ASocket) { return static_cast<TSocketHandle>(ASocket); }

// On Windows the system category's messages cover Winsock's error codes too.
std::string ErrorText(int AError) { return std::system_category().message(AError); }

// Once per process, before the first socket; never undone, as the sockets may live to the end.
void StartWinsock() {
  // The language runs a local static's initializer once, and other threads arriving meanwhile wait
  // for it. The result is kept, so after a failed start every later call throws as well.
  static const int started = [] {
    WSADATA data;
    // WSAStartup returns its error code itself; WSAGetLastError cannot be relied on before Winsock
    // has started.
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0)
    throw TFailure("Could not start Windows sockets. " + ErrorText(started) + ".", kKindSocket);
}

// Not inheritable, so a program started from ours never holds a port or a connection of ours.
TSocket NewSocket(int AFamily) {
  // Starting here covers whoever creates a socket through this function, and means that it can
  // throw TFailure as well as return an invalid socket.
  StartWinsock();
  return TSocket(Handle(::WSASocketW(AFamily, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
}

// WSASocketW has no flag for non-blocking mode, so it takes this second call, whose failure the
// callers treat like a failed creation.
bool SetNonBlocking(TSocketHandle ASocket) {
  u_long on = 1;
  return ::ioctlsocket(Native(ASocket), FIONBIO, &on) == 0;
}

// Reads the calling thread's last error, so it must directly follow the call that failed, before
// another Winsock call replaces the code.
bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// WSAPoll refuses the POLLPRI that POLLIN includes, so the normal-data flags are named.
SHORT PollEvents(TDirection ADirection) {
  return ADirection == TDirection::Receive ? POLLRDNORM : POLLWRNORM;
}

}  // namespace

void CloseSocket(TSocketHandle ASocket) { ::closesocket(Native(ASocket)); }

std::pair<TSocket, TSocket> SocketPair() {
  // Needed only to make the connection; it closes when the function returns, and the accepted
  // connection lives on without it.
  TSocket listening = NewSocket(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // bind with port 0 takes a free port, and getsockname writes its number into address, which the
  // connect below then uses.
  if (!listening.Valid() || ::bind(Native(listening.Get()), raw, size) != 0 ||
      ::listen(Native(listening.Get()), 1) != 0 ||
      ::getsockname(Native(listening.Get()), raw, &size) != 0) {
    return {};
  }
  TSocket nearEnd = NewSocket(AF_INET);
  // The socket still blocks here, so connect returns once the connection stands in the listen
  // queue. That lets one thread connect first and accept afterwards.
  if (!nearEnd.Valid() || ::connect(Native(nearEnd.Get()), raw, size) != 0) return {};
  TSocket farEnd(Handle(::accept(Native(listening.Get()), nullptr, nullptr)));
  // Non-blocking mode comes only now, as a connect in that mode would have returned before the
  // connection was made.
  if (!farEnd.Valid() || !SetNonBlocking(nearEnd.Get()) || !SetNonBlocking(farEnd.Get())) return {};
  ::SetHandleInformation(reinterpret_cast<HANDLE>(farEnd.Get()), HANDLE_FLAG_INHERIT, 0);
  return {std::move(nearEnd), std::move(farEnd)};
}

TStopEvent::TStopEvent() {
  // The near end is the one threads wait on, and the far end the one that sends.
  std::tie(FWatched, FSignalled) = SocketPair();
  // SocketPair returns either both ends or neither, so checking one is enough.
  if (!FWatched.Valid()) {
    throw TFailure(
        "Could not create the listener's stop event. " + ErrorText(::WSAGetLastError()) + ".",
        kKindSocket);
  }
}

// The byte makes FWatched readable, and it stays so while nobody receives it. Another call only
// adds a byte, which changes nothing for those who wait.
void TStopEvent::Signal() { ::send(Native(FSignalled.Get()), "s", 1, 0); }

TSocket OpenListeningSocket(bool AIpv6, int& AError) {
  TSocket socket = NewSocket(AIpv6 ? AF_INET6 : AF_INET);
  const BOOL on = TRUE;
  // The option has to be set before bind, which is left to the caller.
  if (!socket.Valid() || ::setsockopt(Native(socket.Get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                      reinterpret_cast<const char*>(&on), sizeof(on)) != 0) {
    // Read before the return, because closing the socket on the way out may replace the last
    // error.
    AError = ::WSAGetLastError();
    return {};
  }
  return socket;
}

TSocket BindLoopback(std::uint16_t& APort, std::string& AError) {
  TSocket socket = NewSocket(AF_INET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof(address);
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  // The steps run in order and stop at the first failure, so the last error read below belongs to
  // that step.
  if (!socket.Valid() || !SetNonBlocking(socket.Get()) ||
      ::bind(Native(socket.Get()), raw, size) != 0 ||
      ::getsockname(Native(socket.Get()), raw, &size) != 0) {
    AError = ErrorText(::WSAGetLastError());
    return {};
  }
  // The port is stored in network byte order, so 8080 lies in memory as 1F 90 and has to be turned
  // round on a little-endian machine.
  APort = ntohs(address.sin_port);
  return socket;
}

bool Listen(TSocketHandle ASocket) { return ::listen(Native(ASocket), SOMAXCONN) == 0; }

TAccepted Accept(TSocketHandle AListening) {
  sockaddr_storage peer{};
  int peerSize = sizeof(peer);
  // Wrapped at once, so the socket is closed on each path that does not hand it on.
  TSocket socket(
      Handle(::accept(Native(AListening), reinterpret_cast<sockaddr*>(&peer), &peerSize)));
  if (socket.Valid()) {
    // An accepted socket takes the listening one's inheritance only on some Windows versions.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.Get()), HANDLE_FLAG_INHERIT, 0);
    // A socket left in blocking mode could hold up the thread that serves it, so it is dropped,
    // which closes it, and the caller may go on to the next connection.
    if (!SetNonBlocking(socket.Get())) return {TAcceptStatus::Retry, {}, {}};
    return {TAcceptStatus::Accepted, std::move(socket), PeerText(peer)};
  }
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return {TAcceptStatus::WouldBlock, {}, {}};
  // A reset here means that the peer gave up while its connection was still queued; the listening
  // socket itself can go on.
  if (error == WSAECONNRESET || error == WSAEINTR || error == WSAEINPROGRESS) {
    return {TAcceptStatus::Retry, {}, {}};
  }
  return {};
}

TSocket Connect(const std::string& AAddress, std::uint16_t APort, const std::string& ASource,
                TMilliseconds ATimeout, std::string& AError) {
  // Must come before NumericAddress, whose getaddrinfo needs Winsock running; the start inside
  // NewSocket would be too late.
  StartWinsock();
  const TAddressInfo to = NumericAddress(AAddress, APort);
  const TAddressInfo from = ASource.empty() ? nullptr : NumericAddress(ASource, 0);
  if (!to || (!ASource.empty() && !from)) {
    AError = "not an IP address";
    return {};
  }
  TSocket socket = NewSocket(to->ai_family);
  const auto length = static_cast<int>(to->ai_addrlen);
  // One check covers creation and mode; from here each step runs only while error is 0, so the
  // first failure is the one reported.
  int error = socket.Valid() && SetNonBlocking(socket.Get()) ? 0 : ::WSAGetLastError();
  // Done before connect, so that the connection leaves from ASource; its port 0 lets the system
  // choose one.
  if (error == 0 && from &&
      ::bind(Native(socket.Get()), from->ai_addr, static_cast<int>(from->ai_addrlen)) != 0) {
    error = ::WSAGetLastError();
  }
  if (error == 0 && ::connect(Native(socket.Get()), to->ai_addr, length) != 0) {
    error = ::WSAGetLastError();
    // Winsock's word for a connect still under way, where POSIX says EINPROGRESS. Once the socket
    // is ready, SO_ERROR replaces this code with the outcome, 0 when connected.
    if (error == WSAEWOULDBLOCK) {
      int size = sizeof(error);
      // WSAPoll reports a refused connect as an error on the socket, which counts as ready.
      if (WaitFor(socket.Get(), TDirection::Send, kNoSocket, ATimeout) != TWait::Ready) {
        error = WSAETIMEDOUT;
      } else if (::getsockopt(Native(socket.Get()), SOL_SOCKET, SO_ERROR,
                              reinterpret_cast<char*>(&error), &size) != 0) {
        error = ::WSAGetLastError();
      }
    }
  }
  if (error == 0) return socket;
  AError = ErrorText(error);
  return {};
}

TWait WaitFor(TSocketHandle ASocket, TDirection ADirection, TSocketHandle AStop,
              TMilliseconds ATimeout) {
  std::array<WSAPOLLFD, 2> fds{
      {{Native(ASocket), PollEvents(ADirection), 0}, {Native(AStop), POLLRDNORM, 0}}};
  // Without a stop event only the first entry is polled, so the invalid handle in the second is
  // not looked at.
  const ULONG count = AStop != kNoSocket ? 2 : 1;
  const INT waitMs = ATimeout.count() < 0 ? -1 : static_cast<INT>(ATimeout.count());
  const int rc = ::WSAPoll(fds.data(), count, waitMs);
  // The stop event is checked first and wins when the socket is ready too.
  if (rc > 0) return (count == 2 && fds[1].revents != 0) ? TWait::Stopped : TWait::Ready;
  // A failed WSAPoll counts as ready, so the caller goes on to its socket call and learns of the
  // error there.
  return rc == 0 ? TWait::TimedOut : TWait::Ready;
}

std::size_t WaitForAny(std::span<TWaitEntry> AEntries, TMilliseconds ATimeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(AEntries.size());
  for (const TWaitEntry& entry : AEntries) {
    fds.push_back({Native(entry.Socket), PollEvents(entry.Direction), 0});
  }
  const INT waitMs = ATimeout.count() < 0 ? -1 : static_cast<INT>(ATimeout.count());
  const int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), waitMs);
  for (std::size_t i = 0; i < AEntries.size(); ++i) {
    // Set for every entry whatever the outcome, so a timeout or a failure clears marks from an
    // earlier call.
    AEntries[i].Ready = rc > 0 && fds[i].revents != 0;
  }
  return rc > 0 ? static_cast<std::size_t>(rc) : 0;
}

TTransfer SendSome(TSocketHandle ASocket, std::span<const std::string_view> AParts) {
  std::vector<WSABUF> parts(AParts.size());
  for (std::size_t i = 0; i < AParts.size(); ++i) {
    // The buffers refer to the caller's bytes, which therefore must last until the call returns;
    // WSASend only reads them, though buf is not const.
    parts[i].buf = const_cast<char*>(AParts[i].data());
    parts[i].len = static_cast<ULONG>(AParts[i].size());
  }
  DWORD sent = 0;
  // With no overlapped structure and no completion routine this is an ordinary send, so sent is
  // final on return. It may be less than the total on a non-blocking socket.
  if (::WSASend(Native(ASocket), parts.data(), static_cast<DWORD>(parts.size()), &sent, 0, nullptr,
                nullptr) == 0) {
    return {TTransferStatus::Done, sent};
  }
  return {WouldBlock() ? TTransferStatus::WouldBlock : TTransferStatus::Failed};
}

TTransfer Receive(TSocketHandle ASocket, std::span<char> ABuffer, bool APeek) {
  const int received = ::recv(Native(ASocket), ABuffer.data(), static_cast<int>(ABuffer.size()),
                              APeek ? MSG_PEEK : 0);
  if (received > 0) return {TTransferStatus::Done, static_cast<std::size_t>(received)};
  // The end of the stream, provided that ABuffer is not empty: receiving into no room can give 0
  // as well.
  if (received == 0) return {TTransferStatus::Closed};
  // Whatever is not a plain lack of data, a reset for instance, becomes Failed.
  return {WouldBlock() ? TTransferStatus::WouldBlock : TTransferStatus::Failed};
}

void ShutdownSend(TSocketHandle ASocket) { ::shutdown(Native(ASocket), SD_SEND); }

void SetNoDelay(TSocketHandle ASocket) {
  const BOOL noDelay = TRUE;
  ::setsockopt(Native(ASocket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
               sizeof(noDelay));
}

// Windows has no POLLRDHUP: a socket that polls readable is gone when a peek finds the end (or an
// error) rather than a byte. A peer that sent more before shutting its side reads as present.
bool PeerGone(TSocketHandle ASocket) {
  WSAPOLLFD peer{Native(ASocket), POLLRDNORM, 0};
  // The time of 0 makes this a look without waiting; a quiet connection ends here and counts as
  // present.
  if (::WSAPoll(&peer, 1, 0) <= 0) return false;
  // A hang-up or an error settles the matter without a peek.
  if ((peer.revents & (POLLHUP | POLLERR)) != 0) return true;
  char byte = 0;
  // Peeking leaves the byte in place, so the next real receive still gets it.
  const TTransfer peeked = Receive(ASocket, {&byte, 1}, true);
  return peeked.Status == TTransferStatus::Closed || peeked.Status == TTransferStatus::Failed;
}

}  // namespace vantiso
