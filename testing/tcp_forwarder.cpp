#include "testing/tcp_forwarder.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace vantiso::testing {

namespace {

sockaddr_in Loopback(int APort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(APort));
  return address;
}

}  // namespace

TTcpForwarder::TTcpForwarder(int ATargetPort, std::chrono::milliseconds ADelay)
    : FTargetPort(ATargetPort),
      FDelay(ADelay),
      FListener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (!FListener || !FWake ||
      ::bind(FListener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(FListener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(FListener.Get(), 64) != 0) {
    throw std::runtime_error("the forwarder cannot listen");
  }
  FPort = ntohs(address.sin_port);
  FThread = std::thread([this] { Run(); });
}

TTcpForwarder::~TTcpForwarder() {
  {
    std::lock_guard guard(FLock);
    FStop = true;
  }
  ::eventfd_write(FWake.Get(), 1);
  FThread.join();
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
  ::eventfd_write(FWake.Get(), 1);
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
      std::erase_if(FPairs, [](const TPair& APair) { return !APair.Server; });
      break;
    case TCommand::None:
      break;
  }
}

void TTcpForwarder::Accept() {
  TUniqueFd client(::accept4(FListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!client) return;
  if (FBlackHoled) {
    FPairs.push_back({std::move(client), TUniqueFd(), {}, {}});
    return;
  }
  TUniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in target = Loopback(FTargetPort);
  if (::connect(server.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    return;  // the client sees its connection closed, as when the server is down
  }
  // Each chunk goes on as it came, as a router passes packets on: without this, a small chunk
  // would wait for the acknowledgement of the one before it, which the peer may hold back for
  // tens of milliseconds, a wait no network path adds.
  const int on = 1;
  ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(server.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  FPairs.push_back({std::move(client), std::move(server), {}, {}});
}

namespace {

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool SendAll(int ATo, const char* AData, std::size_t ASize) {
  for (std::size_t sent = 0; sent < ASize;) {
    const ssize_t n = ::send(ATo, AData + sent, ASize - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int TTcpForwarder::PassOnDue(bool AAll) {
  const std::int64_t now = SteadyNow();
  std::int64_t next = INT64_MAX;
  for (TPair& pair : FPairs) {
    for (auto [queue, to] : {std::pair{&pair.ToServer, pair.Server.Get()},
                             std::pair{&pair.ToClient, pair.Client.Get()}}) {
      while (!queue->empty() && (AAll || queue->front().Due <= now)) {
        SendAll(to, queue->front().Bytes.data(), queue->front().Bytes.size());
        queue->pop_front();
      }
      if (!queue->empty()) next = std::min(next, queue->front().Due);
    }
  }
  if (next == INT64_MAX) return -1;
  return static_cast<int>((next - now + 999999) / 1000000);
}

std::size_t TTcpForwarder::Pump(int AFrom, int ATo, std::size_t AMax,
                                std::deque<TDelayed>* AQueue) {
  char buffer[65536];
  const ssize_t received = ::recv(AFrom, buffer, std::min(sizeof buffer, AMax), 0);
  if (received <= 0) return 0;
  if (AQueue != nullptr) {
    AQueue->push_back(
        {SteadyNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(FDelay).count(),
         std::string(buffer, static_cast<std::size_t>(received))});
    return static_cast<std::size_t>(received);
  }
  for (ssize_t sent = 0; sent < received;) {
    const ssize_t n =
        ::send(ATo, buffer + sent, static_cast<size_t>(received - sent), MSG_NOSIGNAL);
    if (n <= 0) return 0;
    sent += n;
  }
  return static_cast<std::size_t>(received);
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
    std::vector<pollfd> polled = {{FWake.Get(), POLLIN, 0}, {FListener.Get(), POLLIN, 0}};
    if (!FBlackHoled) {
      for (const TPair& pair : FPairs) {
        polled.push_back({pair.Client.Get(), POLLIN, 0});
        polled.push_back({pair.Server.Get(), POLLIN, 0});
      }
    }
    const int timeout = FDelay.count() > 0 ? PassOnDue(false) : -1;
    if (::poll(polled.data(), polled.size(), timeout) < 0) continue;
    if (polled[0].revents != 0) {
      eventfd_t ignored;
      ::eventfd_read(FWake.Get(), &ignored);
    }
    if (polled[1].revents != 0) Accept();
    // Pairs only grow at the end while these are walked, so the indices still match.
    std::vector<bool> finished(FPairs.size(), false);
    for (std::size_t i = 2; i < polled.size(); ++i) {
      if (polled[i].revents == 0) continue;
      const std::size_t index = (i - 2) / 2;
      TPair& pair = FPairs[index];
      const bool fromClient = i % 2 == 0;
      if (FBlackHoled) break;  // reached the silent point on an earlier pair of this round
      const std::size_t allowed = fromClient ? SIZE_MAX
                                             : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                   SIZE_MAX, FSilentAt - FBytesFromServer.load()));
      std::deque<TDelayed>* queue =
          FDelay.count() > 0 ? (fromClient ? &pair.ToServer : &pair.ToClient) : nullptr;
      const std::size_t moved =
          Pump(fromClient ? pair.Client.Get() : pair.Server.Get(),
               fromClient ? pair.Server.Get() : pair.Client.Get(), allowed, queue);
      if (moved == 0) {
        finished[index] = true;
      } else if (!fromClient) {
        {
          std::lock_guard guard(FBytesLock);
          FBytesFromServer += moved;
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
