// TTcpForwarder stands between the service and the database server in tests: it accepts on an
// ephemeral loopback port and forwards each connection to 127.0.0.1:ATargetPort, and the test can
// cut every connection (a server restart, a network blip), black-hole the server (connections
// are accepted and then nothing is forwarded or answered) and restore it. One thread of its own
// moves the bytes; Cut, BlackHole and Restore may be called from any thread and take effect
// before they return.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/unique_fd.h"

namespace vantiso::testing {

class TTcpForwarder {
 public:
  explicit TTcpForwarder(int ATargetPort = 3050);
  ~TTcpForwarder();
  TTcpForwarder(const TTcpForwarder&) = delete;
  TTcpForwarder& operator=(const TTcpForwarder&) = delete;

  int Port() const { return FPort; }
  // Bytes carried from the server to its clients so far, on every connection.
  std::uint64_t BytesFromServer() const { return FBytesFromServer.load(); }
  // Waits until BytesFromServer has passed ABytes; false when ATimeout passed first.
  bool AwaitBytesFromServer(std::uint64_t ABytes, std::chrono::milliseconds ATimeout);

  // Closes every connection now; later connections are served as the mode says.
  void Cut();
  // From now on nothing is forwarded either way, on open connections and on new ones, which are
  // accepted and held.
  void BlackHole();
  // Closes the connections held while black-holed and forwards again.
  void Restore();

 private:
  struct TPair {
    TUniqueFd Client;
    TUniqueFd Server;  // not valid for a connection held while black-holed
  };
  enum class TCommand { None, Cut, BlackHole, Restore };

  void Run();
  void Send(TCommand ACommand);
  void Apply(TCommand ACommand);
  void Accept();
  // Moves what one side has to the other and returns how many bytes; 0 when either side is done.
  static std::size_t Pump(int AFrom, int ATo);

  // Constant after construction
  const int FTargetPort;
  TUniqueFd FListener;
  TUniqueFd FWake;  // an eventfd: a command is waiting, or the forwarder stops
  int FPort = 0;

  // Guarded by FLock; FDone signals that the loop took FCommand.
  std::mutex FLock;
  std::condition_variable FDone;
  TCommand FCommand = TCommand::None;
  bool FStop = false;

  std::atomic<std::uint64_t> FBytesFromServer{0};  // written by the loop thread alone
  std::mutex FBytesLock;                           // with FBytesCarried, wakes the waiters
  std::condition_variable FBytesCarried;

  // The loop thread's own.
  bool FBlackHoled = false;
  std::vector<TPair> FPairs;

  std::thread FThread;
};

}  // namespace vantiso::testing
