// The listener's transport: Asio binds the listening sockets, THttpRequestParser reads each
// request, and the rest are the system's own calls (socket_os.h, socket_io.h), because every wait
// here must also wake up when the listener stops (a poll on the socket and on one stop event),
// which blocking Asio calls cannot do.
#include "platform/http/http_listener.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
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
#include "platform/http/connection_quota.h"
#include "platform/http/http_request_parser.h"
#include "platform/http/http_wire.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using TErrorCode = boost::system::error_code;
using TMilliseconds = std::chrono::milliseconds;
using TSteadyClock = std::chrono::steady_clock;

// A connection that reads nothing of its answer for this long is dropped. (Receiving the request
// has the options' deadline instead.)
constexpr TMilliseconds kIdleTimeout{60000};
// How long a closing connection waits for the peer to finish sending (see CloseGracefully).
constexpr TMilliseconds kLingerTimeout{2000};
constexpr TMilliseconds kAcceptBackoff{50};
// A connection thread with no new connection for this long ends, so the number of threads follows
// the load: it never exceeds the busiest moment's connection count and falls back when idle.
constexpr TMilliseconds kIdleThreadLifetime{10000};
constexpr TMilliseconds kNoTimeout{-1};
// Refused connections are counted in one log line at most this often, however fast they come.
constexpr TMilliseconds kRefusalLogInterval{1000};
constexpr std::size_t kReceiveChunk = 16 * 1024;
// A failure's message in a log line is cut to this many bytes: it may quote the request.
constexpr std::size_t kLoggedFailureBytes = 500;
// With port 0 the IPv4 socket picks the port; the IPv6 socket must then get the same one.
constexpr int kEphemeralPortAttempts = 8;

// Sends the answer; AWithoutBody for HEAD, whose headers still tell the length the body has.
bool SendResponse(TSocketHandle ASocket, const THttpResponse& AResponse, bool AWithoutBody) {
  const TWireResponse wire = ToWire(AResponse, AWithoutBody);
  const std::array<std::string_view, 2> parts = {wire.Head, wire.Body};
  return SendAll(ASocket, parts, kIdleTimeout);
}

THttpResponse PlainResponse(int AStatusCode, std::string_view ABody) {
  THttpResponse response;
  response.StatusCode = AStatusCode;
  response.ContentType = "text/plain";
  response.CharSet = "utf-8";
  response.Body = ABody;
  return response;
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
  THttpErrorWriter FErrorWriter;
  THttpListenerOptions FOptions;
  TLogProc FLog;

  std::atomic<bool> FActive{false};
  std::atomic<std::uint16_t> FBoundPort{0};
  std::vector<std::string> FBoundAddresses;  // controlling thread only

 private:
  struct TConnection {
    // Declared first, so destroyed last: the socket is closed before its place is given back.
    TConnectionQuota::TTicket Place;
    TSocket Socket;
    std::string Address;  // the peer, as the request reports it
    TSteadyClock::time_point Accepted;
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
  void AcceptLoop(TSocketHandle AListening);
  void Admit(TSocket ASocket, std::string AAddress);
  void CountRefusal(TConnectionQuota::TVerdict AVerdict);
  // Writes the refusals counted since the last line when that line is old enough (AForce: in any
  // case). Returns whether refusals are left to be written.
  bool WriteRefusals(bool AForce);
  void Dispatch(TConnection&& AConnection);
  void WorkerLoop(TWorkerList::iterator ASelf);
  void Serve(const TConnection& AConnection);
  // Says that serving AConnection failed (AWhat) and the connection was dropped.
  void LogLost(const TConnection& AConnection, std::string_view AWhat);
  // Reads AConnection's request into AParser until it is whole (true) or refused, cut off by the
  // deadline, the peer or the stop event (false; a refusal is answered here).
  bool ReceiveRequest(const TConnection& AConnection, THttpRequestParser& AParser);
  // One of the listener's own answers, by the error writer when there is one.
  THttpResponse OwnAnswer(int AStatus, std::string_view AReason, const THttpRequest& ARequest);
  void JoinRetired();

  // Never run: the acceptors only need it as their I/O object's home.
  asio::io_context FIo{1};

  // Constant while active (written by Activate before any thread starts, cleared by Deactivate
  // after every thread has been joined).
  THttpHandler FRunHandler;
  THttpErrorWriter FRunErrorWriter;
  THttpListenerOptions FRunOptions;
  TLogProc FRunLog;
  std::optional<TConnectionQuota> FQuota;
  std::optional<TStopEvent> FStop;
  std::vector<tcp::acceptor> FAcceptors;
  std::vector<std::thread> FAcceptThreads;  // touched by the controlling thread only

  std::atomic<bool> FStopping{false};

  // Refusals not yet written to the log, and when the last line went out.
  std::mutex FRefusalsLock;
  int FRefusedPerAddress = 0;                 // guarded by FRefusalsLock
  int FRefusedTotal = 0;                      // guarded by FRefusalsLock
  TSteadyClock::time_point FLastRefusalLine;  // guarded by FRefusalsLock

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
  TErrorCode error;
  // Opened by socket_os rather than by Asio, which leaves its sockets inheritable and would set
  // Windows' SO_REUSEADDR, which lets another program take the port. The server closes first, so
  // the last connections sit in TIME_WAIT on this side; a restart must still bind.
  int openError = 0;
  TSocket socket = OpenListeningSocket(AEndpoint.address().is_v6(), openError);
  if (!socket.Valid()) return {TErrorCode(openError, boost::system::system_category()), "open"};
  if (AAcceptor.assign(AEndpoint.protocol(),
                       static_cast<tcp::acceptor::native_handle_type>(socket.Get()), error)) {
    return {error, "open"};
  }
  socket.Release();
  // Without v6_only the IPv6 socket would also take IPv4 peers, which then read as
  // "::ffff:a.b.c.d"; the IPv4 socket serves them instead.
  if (AEndpoint.address().is_v6() && AAcceptor.set_option(asio::ip::v6_only(true), error)) {
    return {error, "open"};
  }
  if (AAcceptor.bind(AEndpoint, error)) return {error, "bind"};
  if (AAcceptor.listen(asio::socket_base::max_listen_connections, error)) return {error, "listen"};
  if (AAcceptor.non_blocking(true, error)) return {error, "listen"};
  return {};
}

[[noreturn]] void ThrowOpenFailure(const TOpenResult& AResult) {
  // Another listener may win the race between our bind and listen; that is a taken port too.
  if (AResult.Error == asio::error::address_in_use) {
    throw TFailure("Could not bind socket. Address and port are already in use.", kKindSocket,
                   TFailureCause::Bind);
  }
  std::string step = AResult.Step;
  const TFailureCause cause = step == "bind" ? TFailureCause::Bind : TFailureCause::Other;
  throw TFailure("Could not " + step + " socket. " + AResult.Error.message() + ".", kKindSocket,
                 cause);
}

bool MeansNoIpv6(const TErrorCode& AError) {
  return AError == asio::error::address_family_not_supported ||
         AError == boost::system::errc::address_not_available ||
         AError == boost::system::errc::protocol_not_supported;
}

}  // namespace

std::vector<tcp::acceptor> THttpListener::TImpl::Bind(std::uint16_t APort) {
  const bool loopback = FOptions.LoopbackOnly;
  const asio::ip::address v4 =
      loopback ? asio::ip::address(asio::ip::address_v4::loopback()) : asio::ip::address_v4::any();
  const asio::ip::address v6 =
      loopback ? asio::ip::address(asio::ip::address_v6::loopback()) : asio::ip::address_v6::any();
  for (int attempt = 1;; ++attempt) {
    std::vector<tcp::acceptor> acceptors;
    acceptors.emplace_back(FIo);
    TOpenResult result = OpenAcceptor(acceptors[0], {v4, APort});
    if (result.Error) ThrowOpenFailure(result);
    TErrorCode error;
    const std::uint16_t port = acceptors[0].local_endpoint(error).port();
    if (error) ThrowOpenFailure({error, "bind"});

    acceptors.emplace_back(FIo);
    result = OpenAcceptor(acceptors[1], {v6, port});
    if (!result.Error) return acceptors;
    if (MeansNoIpv6(result.Error)) {
      acceptors.pop_back();
      return acceptors;
    }
    // Windows refuses a port another socket holds exclusively as access denied.
    const bool pickedPortTakenOnIpv6 =
        APort == 0 && attempt < kEphemeralPortAttempts &&
        (result.Error == asio::error::address_in_use || result.Error == asio::error::access_denied);
    if (!pickedPortTakenOnIpv6) ThrowOpenFailure(result);
  }
}

void THttpListener::TImpl::Activate() {
  if (FActive.load()) return;
  TStopEvent stop;
  std::vector<tcp::acceptor> acceptors = Bind(FDefaultPort);
  TErrorCode ignored;  // Bind has read the same endpoint already
  const std::uint16_t port = acceptors[0].local_endpoint(ignored).port();

  FStop.emplace(std::move(stop));
  FStopping.store(false);
  FRunHandler = FHandler;
  FRunErrorWriter = FErrorWriter;
  FRunOptions = FOptions;
  FRunLog = FLog;
  FQuota.emplace(FRunOptions.MaxConnectionsPerAddress, FRunOptions.MaxConnections,
                 FRunOptions.LoopbackConnections, FRunOptions.IsLoopback);
  FAcceptors = std::move(acceptors);
  FBoundAddresses.clear();
  for (const tcp::acceptor& acceptor : FAcceptors) {
    FBoundAddresses.push_back(acceptor.local_endpoint(ignored).address().to_string());
  }
  try {
    for (tcp::acceptor& acceptor : FAcceptors) {
      FAcceptThreads.emplace_back(&TImpl::AcceptLoop, this,
                                  static_cast<TSocketHandle>(acceptor.native_handle()));
    }
  } catch (const std::exception& e) {
    FActive.store(true);  // lets Deactivate take down what did start
    Deactivate();
    throw TFailure(std::string("Could not start the listener's threads. ") + e.what(), kKindSocket);
  }
  FBoundPort.store(port);
  FActive.store(true);
}

void THttpListener::TImpl::Deactivate() {
  if (!FActive.load()) return;
  FStopping.store(true);
  FStop->Signal();
  for (std::thread& thread : FAcceptThreads) thread.join();
  FAcceptThreads.clear();
  FAcceptors.clear();
  FBoundAddresses.clear();
  FActive.store(false);
  FBoundPort.store(0);
  WriteRefusals(true);

  // No accept thread is left, so no connection starts any more. Connections still reading their
  // request have seen the stop event and are closing; those in the handler finish and answer.
  {
    std::unique_lock lock(FWorkersLock);
    for (TWorkerList::iterator worker : FIdle) {
      worker->Retire = true;
      worker->Wake.notify_one();
    }
    FIdle.clear();
    FWorkersGone.wait(lock, [this] { return FWorkers.empty(); });
  }
  JoinRetired();

  FRunHandler = nullptr;
  FRunErrorWriter = nullptr;
  FRunLog = nullptr;
  FStop.reset();
}

void THttpListener::TImpl::AcceptLoop(TSocketHandle AListening) {
  const TSocketHandle stop = FStop->Handle();
  for (;;) {
    TAccepted next = Accept(AListening);
    switch (next.Status) {
      case TAcceptStatus::Accepted:
        if (FStopping.load()) return;
        JoinRetired();
        Admit(std::move(next.Socket), std::move(next.Peer));
        break;
      case TAcceptStatus::WouldBlock: {
        // With refusals still to be written, wake up in time to write them even if no connection
        // comes.
        const bool refusalsPending = WriteRefusals(false);
        if (WaitFor(AListening, TDirection::Receive, stop,
                    refusalsPending ? kRefusalLogInterval : kNoTimeout) == TWait::Stopped) {
          return;
        }
        break;
      }
      case TAcceptStatus::Retry:
        break;
      case TAcceptStatus::Failed:
        // Out of descriptors or memory: back off instead of spinning; open connections go on.
        if (WaitFor(stop, TDirection::Receive, kNoSocket, kAcceptBackoff) != TWait::TimedOut) {
          return;
        }
        break;
    }
  }
}

// A connection over the limits is closed at once, before it costs a thread, so that holding many
// idle connections cannot lock other clients out.
void THttpListener::TImpl::Admit(TSocket ASocket, std::string AAddress) {
  std::string address = std::move(AAddress);
  TConnectionQuota::TTicket place = FQuota->Admit(address);
  if (!place.Admitted()) {
    CountRefusal(place.Verdict());
    return;
  }
  Dispatch({std::move(place), std::move(ASocket), std::move(address), TSteadyClock::now()});
}

void THttpListener::TImpl::CountRefusal(TConnectionQuota::TVerdict AVerdict) {
  {
    std::lock_guard lock(FRefusalsLock);
    ++(AVerdict == TConnectionQuota::TVerdict::AddressFull ? FRefusedPerAddress : FRefusedTotal);
  }
  WriteRefusals(false);
}

bool THttpListener::TImpl::WriteRefusals(bool AForce) {
  std::string line;
  {
    std::lock_guard lock(FRefusalsLock);
    const int refused = FRefusedPerAddress + FRefusedTotal;
    if (refused == 0) return false;
    const auto now = TSteadyClock::now();
    if (!AForce && now - FLastRefusalLine < kRefusalLogInterval) return true;
    line = "Conexões recusadas: " + std::to_string(refused) + " (";
    if (FRefusedPerAddress > 0) {
      line += "limite por endereço: " + std::to_string(FRefusedPerAddress);
      if (FRefusedTotal > 0) line += ", ";
    }
    if (FRefusedTotal > 0) line += "limite total: " + std::to_string(FRefusedTotal);
    line += ")";
    FRefusedPerAddress = 0;
    FRefusedTotal = 0;
    FLastRefusalLine = now;
  }
  if (FRunLog) FRunLog(line, true);
  return false;
}

void THttpListener::TImpl::Dispatch(TConnection&& AConnection) {
  std::lock_guard lock(FWorkersLock);
  if (!FIdle.empty()) {
    TWorkerList::iterator worker = FIdle.back();
    FIdle.pop_back();
    worker->Next.emplace(std::move(AConnection));
    worker->Wake.notify_one();
    return;
  }
  TWorkerList::iterator worker = FWorkers.emplace(FWorkers.end());
  worker->Next.emplace(std::move(AConnection));
  try {
    worker->Thread = std::thread(&TImpl::WorkerLoop, this, worker);
  } catch (const std::system_error&) {
    // No thread to be had: this connection is dropped (its socket closes), the others go on.
    FWorkers.erase(worker);
  }
}

void THttpListener::TImpl::WorkerLoop(TWorkerList::iterator ASelf) {
  std::unique_lock lock(FWorkersLock);
  for (;;) {
    if (ASelf->Next) {
      TConnection connection = std::move(*ASelf->Next);
      ASelf->Next.reset();
      lock.unlock();
      try {
        Serve(connection);
      } catch (const std::exception& e) {
        // Out of memory while serving, say: only this connection is lost.
        LogLost(connection, e.what());
      } catch (...) {
        LogLost(connection, "falha desconhecida");
      }
      connection.Socket.Reset();
      connection.Place = {};
      lock.lock();
      // Deactivate retires the idle threads it finds; one that finishes later retires itself.
      if (FStopping.load()) break;
      FIdle.push_back(ASelf);
    }
    if (ASelf->Retire) break;
    if (!ASelf->Wake.wait_for(lock, kIdleThreadLifetime,
                              [&ASelf] { return ASelf->Next || ASelf->Retire; })) {
      FIdle.erase(std::find(FIdle.begin(), FIdle.end(), ASelf));
      break;
    }
  }
  FRetired.splice(FRetired.end(), FWorkers, ASelf);
  if (FWorkers.empty()) FWorkersGone.notify_all();
}

void THttpListener::TImpl::LogLost(const TConnection& AConnection, std::string_view AWhat) {
  if (!FRunLog) return;
  FRunLog("Conexão de " + AConnection.Address +
              " perdida por falha ao atendê-la: " + CutForLog(AWhat, kLoggedFailureBytes),
          true);
}

void THttpListener::TImpl::JoinRetired() {
  TWorkerList retired;
  {
    std::lock_guard lock(FWorkersLock);
    retired.splice(retired.end(), FRetired);
  }
  for (TWorker& worker : retired) worker.Thread.join();
}

bool THttpListener::TImpl::ReceiveRequest(const TConnection& AConnection,
                                          THttpRequestParser& AParser) {
  using TState = THttpRequestParser::TState;
  const TSocketHandle socket = AConnection.Socket.Get();
  const TSocketHandle stop = FStop->Handle();
  const auto deadline = AConnection.Accepted + FRunOptions.RequestDeadline;
  std::array<char, kReceiveChunk> chunk;
  bool continueSent = false;
  while (AParser.State() == TState::NeedMore) {
    const TTransfer received = Receive(socket, chunk);
    if (received.Status == TTransferStatus::Done) {
      AParser.Feed({chunk.data(), received.Count});
      if (!continueSent && AParser.AwaitsContinue()) {
        continueSent = true;
        if (!SendAll(socket, {&kContinue, 1}, kIdleTimeout)) return false;
      }
      continue;
    }
    // Nothing is answered to a peer that left before its request was whole.
    if (received.Status != TTransferStatus::WouldBlock) return false;
    // Past the deadline, or stopped: the connection is dropped without an answer.
    const auto left = std::chrono::ceil<TMilliseconds>(deadline - TSteadyClock::now());
    if (left.count() <= 0 || WaitFor(socket, TDirection::Receive, stop, left) != TWait::Ready) {
      return false;
    }
  }
  if (AParser.State() == TState::Done) return true;
  const int status = AParser.RefusalStatus();
  const THttpResponse refusal = OwnAnswer(status,
                                          status == 413   ? "Request body too large"
                                          : status == 431 ? "Request header too large"
                                                          : "Bad request",
                                          AParser.RefusedRequest(AConnection.Address));
  if (SendResponse(socket, refusal, false)) CloseGracefully(socket, stop, true, kLingerTimeout);
  return false;
}

void THttpListener::TImpl::Serve(const TConnection& AConnection) {
  const TSocketHandle socket = AConnection.Socket.Get();
  SetNoDelay(socket);

  THttpRequestParser parser;
  if (!ReceiveRequest(AConnection, parser)) return;

  const bool isHead = parser.IsHead();
  THttpRequest request = parser.TakeRequest(AConnection.Address);
  // One request per connection, so a peer that shuts its side down has given up on the answer
  // (a long query then stops early). Only looks: a byte sent after the request stays unread.
  request.ClientGone = [socket] { return PeerGone(socket); };
  THttpResponse response;
  // The handler answers its own failures; one that escapes it is a fault worth a line.
  const auto failed = [&](std::string_view AWhat) {
    response = OwnAnswer(500, "Internal server error", request);
    if (FRunLog) {
      FRunLog("Falha não tratada ao atender " + AConnection.Address + ": " +
                  CutForLog(AWhat, kLoggedFailureBytes) + "; respondida com 500",
              true);
    }
  };
  try {
    if (FRunHandler) {
      FRunHandler(request, response);
    } else {
      response = PlainResponse(404, "Not found");
    }
  } catch (const std::exception& e) {
    failed(e.what());
  } catch (...) {
    failed("falha desconhecida");
  }
  if (SendResponse(socket, response, isHead)) {
    CloseGracefully(socket, FStop->Handle(), parser.InputRemains(), kLingerTimeout);
  }
}

THttpResponse THttpListener::TImpl::OwnAnswer(int AStatus, std::string_view AReason,
                                              const THttpRequest& ARequest) {
  if (FRunErrorWriter) {
    try {
      THttpResponse response;
      FRunErrorWriter(AStatus, AReason, ARequest, response);
      return response;
    } catch (...) {
      // Out of memory, say: the plain answer below needs next to none.
    }
  }
  return PlainResponse(AStatus, AReason);
}

THttpListener::THttpListener() : FImpl(std::make_unique<TImpl>()) {}

THttpListener::~THttpListener() = default;

void THttpListener::SetDefaultPort(uint16_t APort) { FImpl->FDefaultPort = APort; }

void THttpListener::SetHandler(THttpHandler AHandler) { FImpl->FHandler = std::move(AHandler); }

void THttpListener::SetErrorWriter(THttpErrorWriter AWriter) {
  FImpl->FErrorWriter = std::move(AWriter);
}

void THttpListener::SetOptions(const THttpListenerOptions& AOptions) { FImpl->FOptions = AOptions; }

void THttpListener::SetLog(TLogProc ALog) { FImpl->FLog = std::move(ALog); }

void THttpListener::Activate() { FImpl->Activate(); }

void THttpListener::Deactivate() { FImpl->Deactivate(); }

bool THttpListener::Active() const { return FImpl->FActive.load(); }

uint16_t THttpListener::BoundPort() const { return FImpl->FBoundPort.load(); }

std::vector<std::string> THttpListener::BoundAddresses() const { return FImpl->FBoundAddresses; }

}  // namespace vantiso
