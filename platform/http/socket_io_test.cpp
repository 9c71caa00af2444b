/*
 * Runs the socket helpers on real sockets: connected pairs for waiting, sending and closing, and a
 * loopback port for binding, listening and connecting. A test sets one end's state and then checks
 * what a call on the other end reports. Where time matters, a wait that should run out gets a
 * short limit, and one that should end early gets a limit of seconds, so a wrong wait shows as a
 * wrong result or a missed time bound. Each pair owns its sockets and closes them when its scope
 * ends, so cases share nothing.
 */
#include "platform/http/socket_io.h"

#include <gtest/gtest.h>

// Only the PeerText table builds addresses itself; their types have other headers on Windows.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <tuple>

#include "platform/http/socket_os.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A connected pair of non-blocking stream sockets, as the listener's connections are, and a stop
// event: Near plays the listener's side, Far the client's.
struct TSocketPair {
  TSocketPair() {
    // The tie moves both ends into the still empty members, so the struct owns them from here on.
    std::tie(Near, Far) = SocketPair();
    // A constructor cannot use the ASSERT macros, because they return from the function; a failure
    // here is recorded and the test goes on.
    EXPECT_TRUE(Near.Valid() && Far.Valid());
  }
  void Stop() { StopEvent.Signal(); }
  void FarSends(std::string_view AData) const {
    // The span covers the one view held in the parameter, which outlives the call.
    const TTransfer sent = SendSome(Far.Get(), {&AData, 1});
    EXPECT_EQ(sent.Status, TTransferStatus::Done);
    // One send must take everything, so this suits only short data that fits the socket's buffer.
    EXPECT_EQ(sent.Count, AData.size());
  }

  TSocket Near;
  TSocket Far;
  TStopEvent StopEvent;
};

TEST(THttpSocketIoTest, WaitForTellsWhatEndedTheWait) {
  struct TCase {
    const char* Name;
    bool FarSends;
    bool FarCloses;
    bool Stopped;
    bool WatchStop;
    TWait Expected;
  };
  const TCase cases[] = {
      {"nothing_times_out", false, false, false, true, TWait::TimedOut},
      {"data", true, false, false, true, TWait::Ready},
      {"hang_up_counts_as_ready", false, true, false, true, TWait::Ready},
      {"stop_event", false, false, true, true, TWait::Stopped},
      {"stop_wins_over_data", true, false, true, true, TWait::Stopped},
      {"stop_unwatched", false, false, true, false, TWait::TimedOut},
  };
  // Events are set up before the wait starts, so the result depends on the sockets' state and not
  // on a race between threads.
  for (const TCase& testCase : cases) {
    TSocketPair pair;
    if (testCase.FarSends) pair.FarSends("x");
    if (testCase.FarCloses) pair.Far.Reset();
    if (testCase.Stopped) pair.Stop();
    // Cases that should time out stay quick at 20 ms, while the others get 10 s, so a slow machine
    // does not turn an expected event into a timeout.
    const auto timeout = testCase.Expected == TWait::TimedOut ? 20ms : 10s;
    // With kNoSocket the event stays out of the wait, so stop_unwatched times out although Stop
    // was called.
    const TSocketHandle stop = testCase.WatchStop ? pair.StopEvent.Handle() : kNoSocket;
    EXPECT_EQ(WaitFor(pair.Near.Get(), TDirection::Receive, stop, timeout), testCase.Expected)
        << testCase.Name;
  }
}

// Only the entries whose sockets are ready are marked, whatever each waits for; quiet sockets time
// out with none.
TEST(THttpSocketIoTest, WaitForAnyMarksTheReadyEntriesAlone) {
  TSocketPair quiet, sent, hungUp;
  sent.FarSends("x");
  hungUp.Far.Reset();
  std::array<TWaitEntry, 4> entries = {{
      {quiet.Near.Get(), TDirection::Receive},
      {sent.Near.Get(), TDirection::Receive},
      {hungUp.Near.Get(), TDirection::Receive},
      {quiet.Far.Get(), TDirection::Send},
  }};
  // Three of the four: unread data, a hang-up, and an empty send buffer that has room. Only the
  // receive on quiet.Near has nothing to report.
  EXPECT_EQ(WaitForAny(entries, 10s), 3u);
  EXPECT_FALSE(entries[0].Ready);
  EXPECT_TRUE(entries[1].Ready);
  EXPECT_TRUE(entries[2].Ready);
  EXPECT_TRUE(entries[3].Ready);

  // Direction is left at its default, Receive, so quiet.Far, ready above because it could send,
  // now has nothing to wait for.
  std::array<TWaitEntry, 2> quietOnes = {{{quiet.Near.Get()}, {quiet.Far.Get()}}};
  const auto start = TClock::now();
  EXPECT_EQ(WaitForAny(quietOnes, 50ms), 0u);
  // The bound is 10 ms under the timeout, to allow for a timer that fires slightly early.
  EXPECT_GE(TClock::now() - start, 40ms);
  EXPECT_FALSE(quietOnes[0].Ready || quietOnes[1].Ready);
}

// A bound loopback port refuses connections until Listen; then Accept takes them, and comes back
// at once while none waits.
TEST(THttpSocketIoTest, BindLoopbackRefusesConnectionsUntilListen) {
  std::uint16_t port = 0;
  std::string error;
  const TSocket listening = BindLoopback(port, error);
  ASSERT_TRUE(listening.Valid()) << error;
  ASSERT_NE(port, 0);
  // The port is bound but not listening, so the system refuses the connection and nothing has to
  // wait out the 5 s.
  EXPECT_FALSE(Connect("127.0.0.1", port, "", 5s, error).Valid());

  ASSERT_TRUE(Listen(listening.Get()));
  EXPECT_EQ(Accept(listening.Get()).Status, TAcceptStatus::WouldBlock);
  // The system completes the connection into the listen queue before Accept is called, so one
  // thread can play both sides.
  const TSocket client = Connect("127.0.0.1", port, "", 5s, error);
  ASSERT_TRUE(client.Valid()) << error;
  // Accept does not block, so the test waits for the listening socket to become readable before it
  // takes the connection.
  ASSERT_EQ(WaitFor(listening.Get(), TDirection::Receive, kNoSocket, 5s), TWait::Ready);
  const TAccepted accepted = Accept(listening.Get());
  EXPECT_EQ(accepted.Status, TAcceptStatus::Accepted);
  EXPECT_EQ(accepted.Peer, "127.0.0.1");
}

TEST(THttpSocketIoTest, SendAllDeliversEveryPartInOrder) {
  TSocketPair pair;
  // Far more than a socket buffer holds, so sends come back short and the rest must wait.
  std::string big(4 * 1024 * 1024, '\0');
  // The letters repeat every 26 bytes, so index 26 is 'a' again; misplaced bytes show up, which a
  // single repeated character would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // The empty part in the middle checks that SendAll steps over a part with nothing to send.
  const std::array<std::string_view, 4> parts = {"head|", "", big, "|tail"};
  const std::string expected = "head|" + big + "|tail";

  std::string received;
  // The reading needs its own thread: SendAll returns only when all the bytes are handed over, and
  // the buffers cannot hold them unless someone reads.
  std::thread reader([&] {
    std::array<char, 65536> chunk;
    while (received.size() < expected.size()) {
      // The limit lets the reader give up if the sender fails, so the join below cannot hang.
      if (WaitFor(pair.Far.Get(), TDirection::Receive, kNoSocket, 10s) != TWait::Ready) break;
      const TTransfer got = Receive(pair.Far.Get(), chunk);
      if (got.Status == TTransferStatus::WouldBlock) continue;
      if (got.Status != TTransferStatus::Done) break;
      received.append(chunk.data(), got.Count);
    }
  });
  const bool sent = SendAll(pair.Near.Get(), parts, 10s);
  // Only after the join may this thread read received, which the reader fills without a lock.
  reader.join();
  EXPECT_TRUE(sent);
  // Comparing inside EXPECT_TRUE prints the two sizes on failure; EXPECT_EQ would print megabytes
  // of text.
  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
}

TEST(THttpSocketIoTest, SendAllFailsWhenThePeerIsGoneOrReadsNothing) {
  const std::string big(4 * 1024 * 1024, 'x');
  const std::array<std::string_view, 1> parts = {big};
  {
    TSocketPair pair;
    pair.Far.Reset();
    // No SIGPIPE either: the test process would die of it.
    EXPECT_FALSE(SendAll(pair.Near.Get(), parts, 10s));
  }
  {
    // Far stays open but never reads: the first sends fill the buffers, then SendAll waits for
    // room and gives up after 50 ms.
    TSocketPair pair;
    const auto start = TClock::now();
    EXPECT_FALSE(SendAll(pair.Near.Get(), parts, 50ms));
    EXPECT_LT(TClock::now() - start, 5s);
  }
}

TEST(THttpSocketIoTest, CloseGracefullyShutsTheSendSideAndDrainsForAtMostTheLinger) {
  struct TCase {
    const char* Name;
    bool InputMayRemain;
    bool FarSent;
    bool Stopped;
    bool WaitsTheLinger;
  };
  const TCase cases[] = {
      {"nothing_pending_returns_at_once", false, false, false, false},
      {"input_may_remain_waits", true, false, false, true},
      {"unread_input_waits", false, true, false, true},
      {"stop_event_ends_the_wait", true, true, true, false},
  };
  for (const TCase& testCase : cases) {
    TSocketPair pair;
    if (testCase.FarSent) pair.FarSends("GET / HTTP/1.1\r\n");
    if (testCase.Stopped) pair.Stop();
    // A case that should return at once gets a 10 s linger, so waiting it out by mistake would
    // break the 5 s bound below.
    const auto linger = testCase.WaitsTheLinger ? 200ms : 10s;
    const auto start = TClock::now();
    CloseGracefully(pair.Near.Get(), pair.StopEvent.Handle(), testCase.InputMayRemain, linger);
    const auto took = TClock::now() - start;
    if (testCase.WaitsTheLinger) {
      EXPECT_GE(took, 190ms) << testCase.Name;
    }
    EXPECT_LT(took, 5s) << testCase.Name;
    // The peer sees the end of the answer whatever happened to its own input.
    char byte = 0;
    EXPECT_EQ(WaitFor(pair.Far.Get(), TDirection::Receive, kNoSocket, 5s), TWait::Ready);
    // Near is still open here, so the end of the stream can only come from the shut send side, not
    // from a closed socket.
    EXPECT_EQ(Receive(pair.Far.Get(), {&byte, 1}).Status, TTransferStatus::Closed) << testCase.Name;
  }
}

TEST(THttpSocketIoTest, PeerText) {
  struct TCase {
    const char* Name;
    int Family;
    const char* Address;
    const char* Text;
  };
  const TCase cases[] = {
      {"ipv4", AF_INET, "127.0.0.2", "127.0.0.2"},
      {"ipv6_loopback", AF_INET6, "::1", "::1"},
      {"ipv6", AF_INET6, "2001:db8::5", "2001:db8::5"},
      {"ipv4_mapped_reads_as_ipv4", AF_INET6, "::ffff:10.1.2.3", "10.1.2.3"},
      {"other_family", AF_UNIX, "", ""},
  };
  for (const TCase& testCase : cases) {
    sockaddr_storage peer{};
    // The family field's type differs between systems, so the cast takes it from the struct
    // itself.
    peer.ss_family = static_cast<decltype(peer.ss_family)>(testCase.Family);
    if (testCase.Family == AF_INET) {
      ASSERT_EQ(
          ::inet_pton(AF_INET, testCase.Address, &reinterpret_cast<sockaddr_in&>(peer).sin_addr),
          1);
    } else if (testCase.Family == AF_INET6) {
      ASSERT_EQ(
          ::inet_pton(AF_INET6, testCase.Address, &reinterpret_cast<sockaddr_in6&>(peer).sin6_addr),
          1);
    }
    EXPECT_EQ(PeerText(peer), testCase.Text) << testCase.Name;
  }
}

}  // namespace
}  // namespace vantiso
