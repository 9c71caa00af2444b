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
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/socket_os.h"

namespace vantiso::testing {

class TTcpForwarder {
 public:
  // ADelay: how long each direction holds what it carries before passing it on (a network with a
  // round trip of twice that); zero passes bytes on at once.
  explicit TTcpForwarder(int ATargetPort = 3050,
                         std::chrono::milliseconds ADelay = std::chrono::milliseconds(0));
  ~TTcpForwarder();
  TTcpForwarder(const TTcpForwarder&) = delete;
  TTcpForwarder& operator=(const TTcpForwarder&) = delete;

  int Port() const { return FPort; }
  // Bytes carried from the server to its clients so far, on every connection.
  std::uint64_t BytesFromServer() const { return FBytesFromServer.load(); }
  // Waits until BytesFromServer has passed ABytes; false when ATimeout passed first.
  bool AwaitBytesFromServer(std::uint64_t ABytes, std::chrono::milliseconds ATimeout);
  // BytesFromServer at the end of each read from the server so far: on loopback, where the
  // server's answers are, as a rule, read one at a time.
  std::vector<std::uint64_t> ServerReadEnds() const;

  // Forwards until BytesFromServer reaches ABytes, to the byte (a read that would pass it is cut
  // there), and is black-holed from then on: a server that went silent in the middle of an
  // answer.
  void BlackHoleAfter(std::uint64_t ABytes);

  // Closes every connection now; later connections are served as the mode says.
  void Cut();
  // From now on nothing is forwarded either way, on open connections and on new ones, which are
  // accepted and held.
  void BlackHole();
  // Closes the connections held while black-holed and forwards again.
  void Restore();

 private:
  // Bytes read from one side, to be passed on at Due (steady-clock nanoseconds).
  struct TDelayed {
    std::int64_t Due = 0;
    std::string Bytes;
  };
  struct TPair {
    TSocket Client;
    TSocket Server;                 // not valid for a connection held while black-holed
    std::deque<TDelayed> ToServer;  // with a delay: what the client sent, not yet passed on
    std::deque<TDelayed> ToClient;
  };
  enum class TCommand { None, Cut, BlackHole, BlackHoleAfter, Restore };

  void Run();
  void Send(TCommand ACommand, std::uint64_t ABytes = 0);
  void Apply(TCommand ACommand);
  void Accept();
  // Moves what one side has to the other, at most AMax bytes, and returns how many (0 when it had
  // nothing after all); nothing when either side is done.
  // With AQueue, the bytes are queued there to be passed on after the delay instead.
  std::optional<std::size_t> Pump(TSocketHandle AFrom, TSocketHandle ATo, std::size_t AMax,
                                  std::deque<TDelayed>* AQueue);
  // Tells the loop that a command is waiting, or that it is to stop.
  void Wake();
  // Passes on what is due (everything with AAll) on every pair; returns how many milliseconds
  // until the next chunk is due, or -1 when nothing waits.
  int PassOnDue(bool AAll);

  // Constant after construction
  const int FTargetPort;
  const std::chrono::milliseconds FDelay;
  TSocket FListener;
  // Two ends of one connection: a byte sent on FWakeSignal makes FWakeWatched, which the loop
  // waits on with the rest, readable.
  TSocket FWakeSignal;
  TSocket FWakeWatched;
  int FPort = 0;

  // Guarded by FLock; FDone signals that the loop took FCommand.
  std::mutex FLock;
  std::condition_variable FDone;
  TCommand FCommand = TCommand::None;
  std::uint64_t FCommandBytes = 0;
  bool FStop = false;

  std::atomic<std::uint64_t> FBytesFromServer{0};  // written by the loop thread alone
  mutable std::mutex FBytesLock;                   // with FBytesCarried, wakes the waiters
  std::condition_variable FBytesCarried;
  std::vector<std::uint64_t> FServerReadEnds;  // guarded by FBytesLock

  // The loop thread's own.
  bool FBlackHoled = false;
  std::uint64_t FSilentAt = UINT64_MAX;  // BytesFromServer at which it black-holes itself
  std::vector<TPair> FPairs;

  std::thread FThread;
};

}  // namespace vantiso::testing
