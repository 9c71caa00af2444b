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
TSocketHandle Handle(SOCKET ASocket) { return static_cast<TSocketHandle>(ASocket); }

std::string ErrorText(int AError) { return std::system_category().message(AError); }

// Once per process, before the first socket; never undone, as the sockets may live to the end.
void StartWinsock() {
  static const int Started = [] {
    WSADATA Data;
    return ::WSAStartup(MAKEWORD(2, 2), &Data);
  }();
  if (Started != 0)
    throw TFailure("Could not start Windows sockets. " + ErrorText(Started) + ".", kKindSocket);
}

// Not inheritable, so a program started from ours never holds a port or a connection of ours.
TSocket NewSocket(int AFamily) {
  StartWinsock();
  return TSocket(Handle(::WSASocketW(AFamily, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
}

bool SetNonBlocking(TSocketHandle ASocket) {
  u_long On = 1;
  return ::ioctlsocket(Native(ASocket), FIONBIO, &On) == 0;
}

bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// WSAPoll refuses the POLLPRI that POLLIN includes, so the normal-data flags are named.
SHORT PollEvents(TDirection ADirection) {
  return ADirection == TDirection::Receive ? POLLRDNORM : POLLWRNORM;
}

}  // namespace

void CloseSocket(TSocketHandle ASocket) { ::closesocket(Native(ASocket)); }

std::pair<TSocket, TSocket> SocketPair() {
  TSocket Listening = NewSocket(AF_INET);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Size = sizeof(Address);
  auto* Raw = reinterpret_cast<sockaddr*>(&Address);
  if (!Listening.Valid() || ::bind(Native(Listening.Get()), Raw, Size) != 0 ||
      ::listen(Native(Listening.Get()), 1) != 0 ||
      ::getsockname(Native(Listening.Get()), Raw, &Size) != 0) {
    return {};
  }
  TSocket Near = NewSocket(AF_INET);
  if (!Near.Valid() || ::connect(Native(Near.Get()), Raw, Size) != 0) return {};
  TSocket Far(Handle(::accept(Native(Listening.Get()), nullptr, nullptr)));
  if (!Far.Valid() || !SetNonBlocking(Near.Get()) || !SetNonBlocking(Far.Get())) return {};
  ::SetHandleInformation(reinterpret_cast<HANDLE>(Far.Get()), HANDLE_FLAG_INHERIT, 0);
  return {std::move(Near), std::move(Far)};
}

TStopEvent::TStopEvent() {
  std::tie(FWatched, FSignalled) = SocketPair();
  if (!FWatched.Valid()) {
    throw TFailure(
        "Could not create the listener's stop event. " + ErrorText(::WSAGetLastError()) + ".",
        kKindSocket);
  }
}

void TStopEvent::Signal() { ::send(Native(FSignalled.Get()), "s", 1, 0); }

TSocket OpenListeningSocket(bool AIpv6, int& AError) {
  TSocket Socket = NewSocket(AIpv6 ? AF_INET6 : AF_INET);
  const BOOL On = TRUE;
  if (!Socket.Valid() || ::setsockopt(Native(Socket.Get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                                      reinterpret_cast<const char*>(&On), sizeof(On)) != 0) {
    AError = ::WSAGetLastError();
    return {};
  }
  return Socket;
}

TSocket BindLoopback(std::uint16_t& APort, std::string& AError) {
  TSocket Socket = NewSocket(AF_INET);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Size = sizeof(Address);
  auto* Raw = reinterpret_cast<sockaddr*>(&Address);
  if (!Socket.Valid() || !SetNonBlocking(Socket.Get()) ||
      ::bind(Native(Socket.Get()), Raw, Size) != 0 ||
      ::getsockname(Native(Socket.Get()), Raw, &Size) != 0) {
    AError = ErrorText(::WSAGetLastError());
    return {};
  }
  APort = ntohs(Address.sin_port);
  return Socket;
}

bool Listen(TSocketHandle ASocket) { return ::listen(Native(ASocket), SOMAXCONN) == 0; }

TAccepted Accept(TSocketHandle AListening) {
  sockaddr_storage Peer{};
  int PeerSize = sizeof(Peer);
  TSocket Socket(
      Handle(::accept(Native(AListening), reinterpret_cast<sockaddr*>(&Peer), &PeerSize)));
  if (Socket.Valid()) {
    // An accepted socket takes the listening one's inheritance only on some Windows versions.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(Socket.Get()), HANDLE_FLAG_INHERIT, 0);
    if (!SetNonBlocking(Socket.Get())) return {TAcceptStatus::Retry, {}, {}};
    return {TAcceptStatus::Accepted, std::move(Socket), PeerText(Peer)};
  }
  const int Error = ::WSAGetLastError();
  if (Error == WSAEWOULDBLOCK) return {TAcceptStatus::WouldBlock, {}, {}};
  if (Error == WSAECONNRESET || Error == WSAEINTR || Error == WSAEINPROGRESS) {
    return {TAcceptStatus::Retry, {}, {}};
  }
  return {};
}

TSocket Connect(const std::string& AAddress, std::uint16_t APort, const std::string& ASource,
                TMilliseconds ATimeout, std::string& AError) {
  StartWinsock();
  const TAddressInfo To = NumericAddress(AAddress, APort);
  const TAddressInfo From = ASource.empty() ? nullptr : NumericAddress(ASource, 0);
  if (!To || (!ASource.empty() && !From)) {
    AError = "not an IP address";
    return {};
  }
  TSocket Socket = NewSocket(To->ai_family);
  const auto Length = static_cast<int>(To->ai_addrlen);
  int Error = Socket.Valid() && SetNonBlocking(Socket.Get()) ? 0 : ::WSAGetLastError();
  if (Error == 0 && From &&
      ::bind(Native(Socket.Get()), From->ai_addr, static_cast<int>(From->ai_addrlen)) != 0) {
    Error = ::WSAGetLastError();
  }
  if (Error == 0 && ::connect(Native(Socket.Get()), To->ai_addr, Length) != 0) {
    Error = ::WSAGetLastError();
    if (Error == WSAEWOULDBLOCK) {
      int Size = sizeof(Error);
      // WSAPoll reports a refused connect as an error on the socket, which counts as ready.
      if (WaitFor(Socket.Get(), TDirection::Send, kNoSocket, ATimeout) != TWait::Ready) {
        Error = WSAETIMEDOUT;
      } else if (::getsockopt(Native(Socket.Get()), SOL_SOCKET, SO_ERROR,
                              reinterpret_cast<char*>(&Error), &Size) != 0) {
        Error = ::WSAGetLastError();
      }
    }
  }
  if (Error == 0) return Socket;
  AError = ErrorText(Error);
  return {};
}

TWait WaitFor(TSocketHandle ASocket, TDirection ADirection, TSocketHandle AStop,
              TMilliseconds ATimeout) {
  std::array<WSAPOLLFD, 2> Fds{
      {{Native(ASocket), PollEvents(ADirection), 0}, {Native(AStop), POLLRDNORM, 0}}};
  const ULONG Count = AStop != kNoSocket ? 2 : 1;
  const INT WaitMs = ATimeout.count() < 0 ? -1 : static_cast<INT>(ATimeout.count());
  const int Rc = ::WSAPoll(Fds.data(), Count, WaitMs);
  if (Rc > 0) return (Count == 2 && Fds[1].revents != 0) ? TWait::Stopped : TWait::Ready;
  return Rc == 0 ? TWait::TimedOut : TWait::Ready;
}

std::size_t WaitForAny(std::span<TWaitEntry> AEntries, TMilliseconds ATimeout) {
  std::vector<WSAPOLLFD> Fds;
  Fds.reserve(AEntries.size());
  for (const TWaitEntry& Entry : AEntries) {
    Fds.push_back({Native(Entry.Socket), PollEvents(Entry.Direction), 0});
  }
  const INT WaitMs = ATimeout.count() < 0 ? -1 : static_cast<INT>(ATimeout.count());
  const int Rc = ::WSAPoll(Fds.data(), static_cast<ULONG>(Fds.size()), WaitMs);
  for (std::size_t I = 0; I < AEntries.size(); ++I) {
    AEntries[I].Ready = Rc > 0 && Fds[I].revents != 0;
  }
  return Rc > 0 ? static_cast<std::size_t>(Rc) : 0;
}

TTransfer SendSome(TSocketHandle ASocket, std::span<const std::string_view> AParts) {
  std::vector<WSABUF> Parts(AParts.size());
  for (std::size_t I = 0; I < AParts.size(); ++I) {
    Parts[I].buf = const_cast<char*>(AParts[I].data());
    Parts[I].len = static_cast<ULONG>(AParts[I].size());
  }
  DWORD Sent = 0;
  if (::WSASend(Native(ASocket), Parts.data(), static_cast<DWORD>(Parts.size()), &Sent, 0, nullptr,
                nullptr) == 0) {
    return {TTransferStatus::Done, Sent};
  }
  return {WouldBlock() ? TTransferStatus::WouldBlock : TTransferStatus::Failed};
}

TTransfer Receive(TSocketHandle ASocket, std::span<char> ABuffer, bool APeek) {
  const int Received = ::recv(Native(ASocket), ABuffer.data(), static_cast<int>(ABuffer.size()),
                              APeek ? MSG_PEEK : 0);
  if (Received > 0) return {TTransferStatus::Done, static_cast<std::size_t>(Received)};
  if (Received == 0) return {TTransferStatus::Closed};
  return {WouldBlock() ? TTransferStatus::WouldBlock : TTransferStatus::Failed};
}

void ShutdownSend(TSocketHandle ASocket) { ::shutdown(Native(ASocket), SD_SEND); }

void SetNoDelay(TSocketHandle ASocket) {
  const BOOL NoDelay = TRUE;
  ::setsockopt(Native(ASocket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&NoDelay),
               sizeof(NoDelay));
}

// Windows has no POLLRDHUP: a socket that polls readable is gone when a peek finds the end (or an
// error) rather than a byte. A peer that sent more before shutting its side reads as present.
bool PeerGone(TSocketHandle ASocket) {
  WSAPOLLFD Peer{Native(ASocket), POLLRDNORM, 0};
  if (::WSAPoll(&Peer, 1, 0) <= 0) return false;
  if ((Peer.revents & (POLLHUP | POLLERR)) != 0) return true;
  char Byte = 0;
  const TTransfer Peeked = Receive(ASocket, {&Byte, 1}, true);
  return Peeked.Status == TTransferStatus::Closed || Peeked.Status == TTransferStatus::Failed;
}

}  // namespace vantiso
