// The listener's transport: Asio opens and binds the listening sockets, Beast parses each request,
// and the rest is plain POSIX (socket_io.h), because every wait here must also wake up when the
// listener stops (poll on the socket and on one stop event), which blocking Asio calls cannot do.
#include "platform/http/http_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/http/http_wire.h"
#include "platform/http/socket_io.h"
#include "platform/os/unique_fd.h"

namespace vantiso {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using TErrorCode = boost::system::error_code;
using TMilliseconds = std::chrono::milliseconds;

// Browsers may send every cookie of "localhost" (cookies ignore the port), so the header limit is
// well above Beast's default of 8 KiB.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// What the largest query document needs: the service runs statements of at most 64 KiB - 1
// bytes, and JSON may write each byte as a six-byte \u00XX escape (384 KiB); the rest is room
// for the other members. Larger bodies are refused before they are read into memory.
constexpr std::uint64_t kBodyLimit = 512 * 1024;
// A connection that sends nothing, or reads nothing of its answer, for this long is dropped, so
// that idle clients cannot pile up threads.
constexpr TMilliseconds kIdleTimeout{60000};
// How long a closing connection waits for the peer to finish sending (see CloseGracefully).
constexpr TMilliseconds kLingerTimeout{2000};
constexpr TMilliseconds kAcceptBackoff{50};
// A connection thread with no new connection for this long ends, so the number of threads follows
// the load: it never exceeds the busiest moment's connection count and falls back when idle.
constexpr TMilliseconds kIdleThreadLifetime{10000};
constexpr TMilliseconds kNoTimeout{-1};
// With port 0 the IPv4 socket picks the port; the IPv6 socket must then get the same one.
constexpr int kEphemeralPortAttempts = 8;

std::string_view View(beast::string_view AText) { return {AText.data(), AText.size()}; }

// A connection socket as a Beast SyncReadStream: reads wait at most the idle time and end at once
// when the listener stops, so a client that connects and sends nothing cannot hold up Deactivate.
class TConnectionStream {
 public:
  TConnectionStream(int AFd, int AStopFd) : FFd(AFd), FStopFd(AStopFd) {}

  template <class TMutableBuffers>
  std::size_t read_some(const TMutableBuffers& ABuffers, TErrorCode& AError) {
    AError = {};
    asio::mutable_buffer Target;
    for (auto It = asio::buffer_sequence_begin(ABuffers); It != asio::buffer_sequence_end(ABuffers);
         ++It) {
      Target = *It;
      if (Target.size() > 0) break;
    }
    if (Target.size() == 0) return 0;
    for (;;) {
      ssize_t Received = ::recv(FFd, Target.data(), Target.size(), 0);
      if (Received > 0) return static_cast<std::size_t>(Received);
      if (Received == 0) {
        AError = asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        AError = TErrorCode(errno, boost::system::system_category());
        return 0;
      }
      switch (WaitFor(FFd, POLLIN, FStopFd, kIdleTimeout)) {
        case TWait::Ready:
          break;
        case TWait::Stopped:
          AError = asio::error::operation_aborted;
          return 0;
        case TWait::TimedOut:
          AError = asio::error::timed_out;
          return 0;
      }
    }
  }

  // Beast's stream concept asks for the throwing form too; the listener uses the other one.
  template <class TMutableBuffers>
  std::size_t read_some(const TMutableBuffers& ABuffers) {
    TErrorCode Error;
    std::size_t Count = read_some(ABuffers, Error);
    if (Error) throw TFailure(Error.message(), kKindSocket);
    return Count;
  }

 private:
  int FFd;
  int FStopFd;
};

// Sends the answer; AWithoutBody for HEAD, whose headers still tell the length the body has.
bool SendResponse(int AFd, const THttpResponse& AResponse, bool AWithoutBody) {
  const TWireResponse Wire = ToWire(AResponse, AWithoutBody);
  const std::array<std::string_view, 2> Parts = {Wire.Head, Wire.Body};
  return SendAll(AFd, Parts, kIdleTimeout);
}

bool IsParseError(const TErrorCode& AError) {
  return AError.category() == TErrorCode(http::error::bad_target).category();
}

THttpResponse PlainResponse(int AStatusCode, std::string_view ABody) {
  THttpResponse Response;
  Response.StatusCode = AStatusCode;
  Response.ContentType = "text/plain";
  Response.CharSet = "utf-8";
  Response.Body = ABody;
  return Response;
}

THttpRequest RequestOf(http::request<http::string_body>&& AMessage, const sockaddr_storage& APeer) {
  std::vector<std::pair<std::string, std::string>> Headers;
  for (const auto& Field : AMessage) {
    Headers.emplace_back(std::string(View(Field.name_string())), std::string(View(Field.value())));
  }
  return ToRequest(View(AMessage.method_string()), View(AMessage.target()), std::move(Headers),
                   std::move(AMessage.body()), PeerText(APeer));
}

}  // namespace

class THttpListener::TImpl {
 public:
  ~TImpl() { Deactivate(); }

  void Activate();
  void Deactivate();

  // Set only while inactive; Activate hands copies to the threads it starts.
  std::uint16_t FDefaultPort = 8080;
  THttpHandler FHandler;

  std::atomic<bool> FActive{false};
  std::atomic<std::uint16_t> FBoundPort{0};

 private:
  struct TConnection {
    TUniqueFd Socket;
    sockaddr_storage Peer;
  };
  // A connection thread serves one connection at a time, from its first byte to its close. When
  // done it waits a while for the next one: creating a thread per connection (stack mapping,
  // clearing it at exit, cross-CPU TLB flushes) costs more than serving a status request.
  struct TWorker {
    std::thread Thread;
    std::condition_variable Wake;
    std::optional<TConnection> Next;  // guarded by FWorkersLock
    bool Retire = false;              // guarded by FWorkersLock
  };
  using TWorkerList = std::list<TWorker>;

  std::vector<tcp::acceptor> Bind(std::uint16_t APort);
  void AcceptLoop(int AListenFd);
  void Dispatch(TConnection&& AConnection);
  void WorkerLoop(TWorkerList::iterator ASelf);
  void Serve(int AFd, const sockaddr_storage& APeer);
  void JoinRetired();

  // Never run: the acceptors only need it as their I/O object's home.
  asio::io_context FIo{1};

  // Constant while active (written by Activate before any thread starts, cleared by Deactivate
  // after every thread has been joined).
  THttpHandler FRunHandler;
  TUniqueFd FStopFd;  // an eventfd, readable once the listener stops
  std::vector<tcp::acceptor> FAcceptors;
  std::vector<std::thread> FAcceptThreads;  // touched by the controlling thread only

  std::atomic<bool> FStopping{false};

  // Every connection thread has an entry in FWorkers while it runs and moves it to FRetired as its
  // last step; accept threads join the retired ones as they go, so idle threads that timed out do
  // not pile up between activations.
  std::mutex FWorkersLock;
  std::condition_variable FWorkersGone;      // FWorkers became empty
  TWorkerList FWorkers;                      // guarded by FWorkersLock
  std::vector<TWorkerList::iterator> FIdle;  // guarded by FWorkersLock; newest last
  TWorkerList FRetired;                      // guarded by FWorkersLock
};

namespace {

struct TOpenResult {
  TErrorCode Error;
  const char* Step = "";
};

TOpenResult OpenAcceptor(tcp::acceptor& AAcceptor, const tcp::endpoint& AEndpoint) {
  TErrorCode Error;
  if (AAcceptor.open(AEndpoint.protocol(), Error)) return {Error, "open"};
  // Lets a restart bind again while the last connections sit in TIME_WAIT (the server closes
  // first, so they are on this side). Linux still refuses a port that another socket listens on,
  // so a taken port fails as it should.
  if (AAcceptor.set_option(asio::socket_base::reuse_address(true), Error)) return {Error, "open"};
  // Without v6_only the IPv6 socket would also take IPv4 peers, which then read as
  // "::ffff:a.b.c.d"; the IPv4 socket serves them instead.
  if (AEndpoint.address().is_v6() && AAcceptor.set_option(asio::ip::v6_only(true), Error)) {
    return {Error, "open"};
  }
  if (AAcceptor.bind(AEndpoint, Error)) return {Error, "bind"};
  if (AAcceptor.listen(asio::socket_base::max_listen_connections, Error)) return {Error, "listen"};
  if (AAcceptor.non_blocking(true, Error)) return {Error, "listen"};
  return {};
}

[[noreturn]] void ThrowOpenFailure(const TOpenResult& AResult) {
  // Another listener may win the race between our bind and listen; that is a taken port too.
  if (AResult.Error == asio::error::address_in_use) {
    throw TFailure("Could not bind socket. Address and port are already in use.", kKindSocket,
                   TFailureCause::Bind);
  }
  std::string Step = AResult.Step;
  const TFailureCause Cause = Step == "bind" ? TFailureCause::Bind : TFailureCause::Other;
  throw TFailure("Could not " + Step + " socket. " + AResult.Error.message() + ".", kKindSocket,
                 Cause);
}

bool MeansNoIpv6(const TErrorCode& AError) {
  return AError == asio::error::address_family_not_supported ||
         AError == boost::system::errc::address_not_available ||
         AError == boost::system::errc::protocol_not_supported;
}

}  // namespace

std::vector<tcp::acceptor> THttpListener::TImpl::Bind(std::uint16_t APort) {
  for (int Attempt = 1;; ++Attempt) {
    std::vector<tcp::acceptor> Acceptors;
    Acceptors.emplace_back(FIo);
    TOpenResult Result = OpenAcceptor(Acceptors[0], {asio::ip::address_v4::any(), APort});
    if (Result.Error) ThrowOpenFailure(Result);
    TErrorCode Error;
    const std::uint16_t Port = Acceptors[0].local_endpoint(Error).port();
    if (Error) ThrowOpenFailure({Error, "bind"});

    Acceptors.emplace_back(FIo);
    Result = OpenAcceptor(Acceptors[1], {asio::ip::address_v6::any(), Port});
    if (!Result.Error) return Acceptors;
    if (MeansNoIpv6(Result.Error)) {
      Acceptors.pop_back();
      return Acceptors;
    }
    const bool PickedPortTakenOnIpv6 = APort == 0 && Result.Error == asio::error::address_in_use &&
                                       Attempt < kEphemeralPortAttempts;
    if (!PickedPortTakenOnIpv6) ThrowOpenFailure(Result);
  }
}

void THttpListener::TImpl::Activate() {
  if (FActive.load()) return;
  TUniqueFd StopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!StopFd.Valid()) {
    throw TFailure("Could not create the listener's stop event. " +
                       TErrorCode(errno, boost::system::system_category()).message() + ".",
                   kKindSocket);
  }
  std::vector<tcp::acceptor> Acceptors = Bind(FDefaultPort);
  TErrorCode Ignored;  // Bind has read the same endpoint already
  const std::uint16_t Port = Acceptors[0].local_endpoint(Ignored).port();

  FStopFd = std::move(StopFd);
  FStopping.store(false);
  FRunHandler = FHandler;
  FAcceptors = std::move(Acceptors);
  try {
    for (tcp::acceptor& Acceptor : FAcceptors) {
      FAcceptThreads.emplace_back(&TImpl::AcceptLoop, this, Acceptor.native_handle());
    }
  } catch (const std::exception& E) {
    FActive.store(true);  // lets Deactivate take down what did start
    Deactivate();
    throw TFailure(std::string("Could not start the listener's threads. ") + E.what(), kKindSocket);
  }
  FBoundPort.store(Port);
  FActive.store(true);
}

void THttpListener::TImpl::Deactivate() {
  if (!FActive.load()) return;
  FStopping.store(true);
  ::eventfd_write(FStopFd.Get(), 1);
  for (std::thread& Thread : FAcceptThreads) Thread.join();
  FAcceptThreads.clear();
  FAcceptors.clear();
  FActive.store(false);
  FBoundPort.store(0);

  // No accept thread is left, so no connection starts any more. Connections still reading their
  // request have seen the stop event and are closing; those in the handler finish and answer.
  {
    std::unique_lock Lock(FWorkersLock);
    for (TWorkerList::iterator Worker : FIdle) {
      Worker->Retire = true;
      Worker->Wake.notify_one();
    }
    FIdle.clear();
    FWorkersGone.wait(Lock, [this] { return FWorkers.empty(); });
  }
  JoinRetired();

  FRunHandler = nullptr;
  FStopFd.Reset();
}

void THttpListener::TImpl::AcceptLoop(int AListenFd) {
  const int StopFd = FStopFd.Get();
  for (;;) {
    sockaddr_storage Peer{};
    socklen_t PeerSize = sizeof(Peer);
    int Fd = ::accept4(AListenFd, reinterpret_cast<sockaddr*>(&Peer), &PeerSize,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (Fd >= 0) {
      TUniqueFd Socket(Fd);
      if (FStopping.load()) return;
      JoinRetired();
      Dispatch({std::move(Socket), Peer});
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (WaitFor(AListenFd, POLLIN, StopFd, kNoTimeout) == TWait::Stopped) return;
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
    // Out of descriptors or memory: back off instead of spinning; open connections go on.
    if (WaitFor(StopFd, POLLIN, -1, kAcceptBackoff) != TWait::TimedOut) return;
  }
}

void THttpListener::TImpl::Dispatch(TConnection&& AConnection) {
  std::lock_guard Lock(FWorkersLock);
  if (!FIdle.empty()) {
    TWorkerList::iterator Worker = FIdle.back();
    FIdle.pop_back();
    Worker->Next.emplace(std::move(AConnection));
    Worker->Wake.notify_one();
    return;
  }
  TWorkerList::iterator Worker = FWorkers.emplace(FWorkers.end());
  Worker->Next.emplace(std::move(AConnection));
  try {
    Worker->Thread = std::thread(&TImpl::WorkerLoop, this, Worker);
  } catch (const std::system_error&) {
    // No thread to be had: this connection is dropped (its socket closes), the others go on.
    FWorkers.erase(Worker);
  }
}

void THttpListener::TImpl::WorkerLoop(TWorkerList::iterator ASelf) {
  std::unique_lock Lock(FWorkersLock);
  for (;;) {
    if (ASelf->Next) {
      TConnection Connection = std::move(*ASelf->Next);
      ASelf->Next.reset();
      Lock.unlock();
      try {
        Serve(Connection.Socket.Get(), Connection.Peer);
      } catch (...) {
        // Out of memory while serving: only this connection is lost.
      }
      Connection.Socket.Reset();
      Lock.lock();
      // Deactivate retires the idle threads it finds; one that finishes later retires itself.
      if (FStopping.load()) break;
      FIdle.push_back(ASelf);
    }
    if (ASelf->Retire) break;
    if (!ASelf->Wake.wait_for(Lock, kIdleThreadLifetime,
                              [&ASelf] { return ASelf->Next || ASelf->Retire; })) {
      FIdle.erase(std::find(FIdle.begin(), FIdle.end(), ASelf));
      break;
    }
  }
  FRetired.splice(FRetired.end(), FWorkers, ASelf);
  if (FWorkers.empty()) FWorkersGone.notify_all();
}

void THttpListener::TImpl::JoinRetired() {
  TWorkerList Retired;
  {
    std::lock_guard Lock(FWorkersLock);
    Retired.splice(Retired.end(), FRetired);
  }
  for (TWorker& Worker : Retired) Worker.Thread.join();
}

void THttpListener::TImpl::Serve(int AFd, const sockaddr_storage& APeer) {
  const int StopFd = FStopFd.Get();
  const int NoDelay = 1;
  ::setsockopt(AFd, IPPROTO_TCP, TCP_NODELAY, &NoDelay, sizeof(NoDelay));

  TConnectionStream Stream(AFd, StopFd);
  beast::flat_buffer Buffer;
  http::request_parser<http::string_body> Parser;
  Parser.header_limit(kHeaderLimit);
  Parser.body_limit(kBodyLimit);

  TErrorCode Error;
  http::read_header(Stream, Buffer, Parser, Error);
  if (!Error && !Parser.is_done()) {
    const auto& Header = Parser.get();
    if (WantsContinue(Header.version(), View(Header[http::field::expect])) &&
        !SendAll(AFd, {&kContinue, 1}, kIdleTimeout)) {
      return;
    }
    http::read(Stream, Buffer, Parser, Error);
  }

  if (Error) {
    // Nothing is answered to a peer that left, went quiet or is cut off by Deactivate.
    if (!IsParseError(Error) || Error == http::error::end_of_stream ||
        Error == http::error::partial_message) {
      return;
    }
    THttpResponse Refusal =
        Error == http::error::body_limit     ? PlainResponse(413, "Request body too large")
        : Error == http::error::header_limit ? PlainResponse(431, "Request header too large")
                                             : PlainResponse(400, "Bad request");
    if (SendResponse(AFd, Refusal, false)) CloseGracefully(AFd, StopFd, true, kLingerTimeout);
    return;
  }

  const bool IsHead = Parser.get().method() == http::verb::head;
  THttpRequest Request = RequestOf(Parser.release(), APeer);
  // One request per connection, so a peer that shuts its side down has given up on the answer
  // (a long query then stops early). Only looks: a byte sent after the request stays unread.
  Request.ClientGone = [AFd] {
    pollfd Peer{AFd, POLLRDHUP, 0};
    return ::poll(&Peer, 1, 0) > 0 && (Peer.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
  THttpResponse Response;
  try {
    if (FRunHandler) {
      FRunHandler(Request, Response);
    } else {
      Response = PlainResponse(404, "Not found");
    }
  } catch (...) {
    Response = PlainResponse(500, "Internal server error");
  }
  if (SendResponse(AFd, Response, IsHead))
    CloseGracefully(AFd, StopFd, Buffer.size() > 0, kLingerTimeout);
}

THttpListener::THttpListener() : FImpl(std::make_unique<TImpl>()) {}

THttpListener::~THttpListener() = default;

void THttpListener::SetDefaultPort(uint16_t APort) { FImpl->FDefaultPort = APort; }

void THttpListener::SetHandler(THttpHandler AHandler) { FImpl->FHandler = std::move(AHandler); }

void THttpListener::Activate() { FImpl->Activate(); }

void THttpListener::Deactivate() { FImpl->Deactivate(); }

bool THttpListener::Active() const { return FImpl->FActive.load(); }

uint16_t THttpListener::BoundPort() const { return FImpl->FBoundPort.load(); }

}  // namespace vantiso
