#include "testing/tcp_forwarder.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/http/socket_io.h"

namespace vantiso::testing {

namespace {

using namespace std::chrono_literals;

// A connect on loopback is answered at once; the limit only keeps a target that never answers
// from holding the loop.
constexpr std::chrono::milliseconds kConnectLimit = 5s;
// Sends wait for as long as the peer takes to read, as a blocking send does.
constexpr std::chrono::milliseconds kNoLimit = -1ms;

}  // namespace

TTcpForwarder::TTcpForwarder(int ATargetPort, std::chrono::milliseconds ADelay)
    : FTargetPort(ATargetPort), FDelay(ADelay) {
  std::string error;
  std::uint16_t port = 0;
  FListener = BindLoopback(port, error);
  std::tie(FWakeSignal, FWakeWatched) = SocketPair();
  if (!FListener.Valid() || !Listen(FListener.Get()) || !FWakeWatched.Valid()) {
    throw std::runtime_error("the forwarder cannot listen: " + error);
  }
  FPort = port;
  FThread = std::thread([this] { Run(); });
}

TTcpForwarder::~TTcpForwarder() {
  {
    std::lock_guard guard(FLock);
    FStop = true;
  }
  Wake();
  FThread.join();
}

// A byte the socket cannot take now is not missed: the bytes already waiting wake the loop.
void TTcpForwarder::Wake() {
  const std::string_view byte = "w";
  SendSome(FWakeSignal.Get(), {&byte, 1});
}

void TTcpForwarder::Cut() { Send(TCommand::Cut); }
void TTcpForwarder::BlackHole() { Send(TCommand::BlackHole); }
void TTcpForwarder::Restore() { Send(TCommand::Restore); }
void TTcpForwarder::BlackHoleAfter(std::uint64_t ABytes) { Send(TCommand::BlackHoleAfter, ABytes); }

std::vector<std::uint64_t> TTcpForwarder::ServerReadEnds() const {
  std::lock_guard guard(FBytesLock);
  return FServerReadEnds;
}

void TTcpForwarder::Send(TCommand ACommand, std::uint64_t ABytes) {
  std::unique_lock lock(FLock);
  FDone.wait(lock, [this] { return FCommand == TCommand::None; });
  FCommand = ACommand;
  FCommandBytes = ABytes;
  Wake();
  FDone.wait(lock, [this] { return FCommand == TCommand::None; });
}

void TTcpForwarder::Apply(TCommand ACommand) {
  switch (ACommand) {
    case TCommand::Cut:
      FPairs.clear();
      break;
    case TCommand::BlackHole:
      FBlackHoled = true;
      break;
    case TCommand::BlackHoleAfter:
      FSilentAt = FCommandBytes;
      FBlackHoled = FBytesFromServer.load() >= FSilentAt;
      break;
    case TCommand::Restore:
      FBlackHoled = false;
      FSilentAt = UINT64_MAX;
      std::erase_if(FPairs, [](const TPair& APair) { return !APair.Server.Valid(); });
      break;
    case TCommand::None:
      break;
  }
}

void TTcpForwarder::Accept() {
  TAccepted accepted = ::vantiso::Accept(FListener.Get());
  if (accepted.Status != TAcceptStatus::Accepted) return;
  TSocket client = std::move(accepted.Socket);
  if (FBlackHoled) {
    FPairs.push_back({std::move(client), TSocket(), {}, {}});
    return;
  }
  std::string error;
  TSocket server =
      Connect("127.0.0.1", static_cast<std::uint16_t>(FTargetPort), "", kConnectLimit, error);
  if (!server.Valid()) return;  // the client sees its connection closed, as when the server is down
  // Each chunk goes on as it came, as a router passes packets on: without this, a small chunk
  // would wait for the acknowledgement of the one before it, which the peer may hold back for
  // tens of milliseconds, a wait no network path adds.
  SetNoDelay(client.Get());
  SetNoDelay(server.Get());
  FPairs.push_back({std::move(client), std::move(server), {}, {}});
}

namespace {

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Every byte, waiting for the peer to take them (the sockets are non-blocking); false when the
// connection broke.
bool Deliver(TSocketHandle ATo, std::string_view ABytes) {
  return SendAll(ATo, {&ABytes, 1}, kNoLimit);
}

}  // namespace

int TTcpForwarder::PassOnDue(bool AAll) {
  const std::int64_t now = SteadyNow();
  std::int64_t next = INT64_MAX;
  for (TPair& pair : FPairs) {
    for (auto [queue, to] : {std::pair{&pair.ToServer, pair.Server.Get()},
                             std::pair{&pair.ToClient, pair.Client.Get()}}) {
      while (!queue->empty() && (AAll || queue->front().Due <= now)) {
        Deliver(to, queue->front().Bytes);
        queue->pop_front();
      }
      if (!queue->empty()) next = std::min(next, queue->front().Due);
    }
  }
  if (next == INT64_MAX) return -1;
  return static_cast<int>((next - now + 999999) / 1000000);
}

std::optional<std::size_t> TTcpForwarder::Pump(TSocketHandle AFrom, TSocketHandle ATo,
                                               std::size_t AMax, std::deque<TDelayed>* AQueue) {
  char buffer[65536];
  const TTransfer received = Receive(AFrom, std::span(buffer, std::min(sizeof buffer, AMax)));
  if (received.Status == TTransferStatus::WouldBlock) return 0;
  if (received.Status != TTransferStatus::Done) return std::nullopt;
  const std::string_view bytes(buffer, received.Count);
  if (AQueue != nullptr) {
    AQueue->push_back(
        {SteadyNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(FDelay).count(),
         std::string(bytes)});
    return received.Count;
  }
  if (!Deliver(ATo, bytes)) return std::nullopt;
  return received.Count;
}

bool TTcpForwarder::AwaitBytesFromServer(std::uint64_t ABytes, std::chrono::milliseconds ATimeout) {
  std::unique_lock lock(FBytesLock);
  return FBytesCarried.wait_for(lock, ATimeout, [&] { return FBytesFromServer.load() > ABytes; });
}

void TTcpForwarder::Run() {
  for (;;) {
    {
      std::lock_guard guard(FLock);
      if (FStop) return;
      if (FCommand != TCommand::None) {
        Apply(FCommand);
        FCommand = TCommand::None;
        FDone.notify_all();
      }
    }
    std::vector<TWaitEntry> waited = {{FWakeWatched.Get()}, {FListener.Get()}};
    // For each entry past those two: the pair it belongs to, and whether it is the client's side.
    std::vector<std::pair<std::size_t, bool>> sides;
    if (!FBlackHoled) {
      for (std::size_t i = 0; i < FPairs.size(); ++i) {
        for (const bool fromClient : {true, false}) {
          const TSocket& from = fromClient ? FPairs[i].Client : FPairs[i].Server;
          if (!from.Valid()) continue;
          waited.push_back({from.Get()});
          sides.emplace_back(i, fromClient);
        }
      }
    }
    const int timeout = FDelay.count() > 0 ? PassOnDue(false) : -1;
    if (WaitForAny(waited, std::chrono::milliseconds(timeout)) == 0) continue;
    if (waited[0].Ready) {
      char drained[64];
      while (Receive(FWakeWatched.Get(), drained).Status == TTransferStatus::Done) continue;
    }
    if (waited[1].Ready) Accept();
    // Pairs only grow at the end while these are walked, so the indices still match.
    std::vector<bool> finished(FPairs.size(), false);
    for (std::size_t i = 0; i < sides.size(); ++i) {
      if (!waited[i + 2].Ready) continue;
      const auto [index, fromClient] = sides[i];
      TPair& pair = FPairs[index];
      if (FBlackHoled) break;  // reached the silent point on an earlier pair of this round
      const std::size_t allowed = fromClient ? SIZE_MAX
                                             : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   SIZE_MAX, FSilentAt - FBytesFromServer.load()));
      std::deque<TDelayed>* queue =
          FDelay.count() > 0 ? (fromClient ? &pair.ToServer : &pair.ToClient) : nullptr;
      const std::optional<std::size_t> moved =
          Pump(fromClient ? pair.Client.Get() : pair.Server.Get(),
               fromClient ? pair.Server.Get() : pair.Client.Get(), allowed, queue);
      if (!moved) {
        finished[index] = true;
      } else if (*moved > 0 && !fromClient) {
        {
          std::lock_guard guard(FBytesLock);
          FBytesFromServer += *moved;
          FServerReadEnds.push_back(FBytesFromServer.load());
        }
        FBytesCarried.notify_all();
        if (FBytesFromServer.load() >= FSilentAt) FBlackHoled = true;
      }
    }
    // A side that is done still gets what was on its way to it.
    if (FDelay.count() > 0 && std::find(finished.begin(), finished.end(), true) != finished.end()) {
      PassOnDue(true);
    }
    for (std::size_t i = finished.size(); i-- > 0;) {
      if (finished[i]) FPairs.erase(FPairs.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace vantiso::testing
