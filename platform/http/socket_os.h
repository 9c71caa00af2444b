// The operating system's sockets behind one small interface: socket_os_posix.cpp and
// socket_os_windows.cpp implement it, and nothing else in the HTTP code calls the system's socket
// API. Free functions on sockets the caller owns; they keep no state (Windows' socket library is
// started once, on first use), so any thread may use them on the sockets it holds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vantiso {

// A socket as the system names it: a descriptor on POSIX, a SOCKET on Windows; both fit.
using TSocketHandle = std::intptr_t;
inline constexpr TSocketHandle kNoSocket = -1;

// Closes at once; an answer still on its way may be cut (see CloseGracefully in socket_io.h).
void CloseSocket(TSocketHandle ASocket);

// Owns one socket and closes it when destroyed. Move-only; one thread at a time.
class TSocket {
 public:
  TSocket() = default;
  explicit TSocket(TSocketHandle ASocket) : FSocket(ASocket) {}
  TSocket(TSocket&& AOther) noexcept : FSocket(std::exchange(AOther.FSocket, kNoSocket)) {}
  TSocket& operator=(TSocket&& AOther) noexcept {
    if (this != &AOther) Reset(std::exchange(AOther.FSocket, kNoSocket));
    return *this;
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  ~TSocket() { Reset(); }

  TSocketHandle Get() const { return FSocket; }
  bool Valid() const { return FSocket != kNoSocket; }
  // Hands the socket over to the caller, who closes it.
  TSocketHandle Release() { return std::exchange(FSocket, kNoSocket); }
  void Reset(TSocketHandle ASocket = kNoSocket) {
    if (Valid()) CloseSocket(FSocket);
    FSocket = ASocket;
  }

 private:
  TSocketHandle FSocket = kNoSocket;
};

// Readable for good once signalled, so every thread that waits on it (WaitFor's AStop) wakes up,
// now and later. An eventfd on POSIX; on Windows, where WSAPoll waits on sockets alone, a loopback
// connection whose far end receives a byte. Signal may be called from any thread.
class TStopEvent {
 public:
  TStopEvent();  // throws TFailure (kKindSocket)
  void Signal();
  TSocketHandle Handle() const { return FWatched.Get(); }

 private:
  TSocket FWatched;
  TSocket FSignalled;  // Windows only: the end that sends the byte
};

// A connected pair of non-blocking stream sockets, not inherited by child processes.
std::pair<TSocket, TSocket> SocketPair();

// A TCP socket for Asio to bind and listen on, not inherited by child processes. It may bind a
// port whose last connections wait out TIME_WAIT, but never one that another socket holds
// (SO_REUSEADDR on POSIX, which still refuses a port in use; SO_EXCLUSIVEADDRUSE on Windows, whose
// SO_REUSEADDR would let a second program take the port). Invalid on failure, with the system's
// error code in AError.
TSocket OpenListeningSocket(bool AIpv6, int& AError);

// A non-blocking TCP socket bound to a free port of 127.0.0.1, whose number goes to APort, not
// inherited by child processes. Connections to it are refused until Listen. Invalid on failure,
// with AError saying why. For the tests' servers: the service binds through Asio.
TSocket BindLoopback(std::uint16_t& APort, std::string& AError);
// Starts bound ASocket listening, so that connections to it wait for Accept; false on failure.
bool Listen(TSocketHandle ASocket);

enum class TAcceptStatus { Accepted, WouldBlock, Retry, Failed };
struct TAccepted {
  TAcceptStatus Status = TAcceptStatus::Failed;
  TSocket Socket;    // non-blocking, not inherited; valid when Accepted
  std::string Peer;  // the peer's address as PeerText writes it
};
// One accept on non-blocking AListening. Retry: a connection that vanished before it was taken, or
// an interrupted call. Failed: out of descriptors or memory, for now.
TAccepted Accept(TSocketHandle AListening);

// Connects to AAddress (an IPv4 or IPv6 literal) on APort, from ASource (a literal) unless empty,
// within ATimeout. The socket comes back non-blocking; invalid on failure, with AError saying why.
// For the tests' clients: the service itself never connects.
TSocket Connect(const std::string& AAddress, std::uint16_t APort, const std::string& ASource,
                std::chrono::milliseconds ATimeout, std::string& AError);

enum class TWait { Ready, Stopped, TimedOut };
enum class TDirection { Receive, Send };

// Waits until ASocket can receive or send, AStop (unless kNoSocket) is signalled, or ATimeout
// passes (negative: no limit). Errors and hang-ups count as ready: the next call on the socket
// reports them.
TWait WaitFor(TSocketHandle ASocket, TDirection ADirection, TSocketHandle AStop,
              std::chrono::milliseconds ATimeout);

// One socket of WaitForAny: what it waits for, and whether that came.
struct TWaitEntry {
  TSocketHandle Socket = kNoSocket;  // must be valid
  TDirection Direction = TDirection::Receive;
  bool Ready = false;  // set by WaitForAny
};
// Waits until one of AEntries' sockets at least can receive or send as its entry asks, or ATimeout
// passes (negative: no limit), and sets Ready on every entry that can; errors and hang-ups count as
// ready, as in WaitFor. Returns how many are ready: 0 when the time passed first or the wait itself
// failed.
std::size_t WaitForAny(std::span<TWaitEntry> AEntries, std::chrono::milliseconds ATimeout);

enum class TTransferStatus { Done, WouldBlock, Closed, Failed };
struct TTransfer {
  TTransferStatus Status = TTransferStatus::Failed;
  std::size_t Count = 0;  // bytes moved when Done
};
// One gathered send of as much of the parts as the socket takes now; never raises SIGPIPE.
TTransfer SendSome(TSocketHandle ASocket, std::span<const std::string_view> AParts);
// One receive; Closed: the peer has shut its side. APeek leaves the bytes to be received again.
TTransfer Receive(TSocketHandle ASocket, std::span<char> ABuffer, bool APeek = false);
void ShutdownSend(TSocketHandle ASocket);
void SetNoDelay(TSocketHandle ASocket);
// Whether the peer has shut its side or the connection broke; only looks, reads nothing.
bool PeerGone(TSocketHandle ASocket);

}  // namespace vantiso
