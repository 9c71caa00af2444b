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
    std::tie(Near, Far) = SocketPair();
    EXPECT_TRUE(Near.Valid() && Far.Valid());
  }
  void Stop() { StopEvent.Signal(); }
  void FarSends(std::string_view AData) const {
    const TTransfer Sent = SendSome(Far.Get(), {&AData, 1});
    EXPECT_EQ(Sent.Status, TTransferStatus::Done);
    EXPECT_EQ(Sent.Count, AData.size());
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
  const TCase Cases[] = {
      {"nothing_times_out", false, false, false, true, TWait::TimedOut},
      {"data", true, false, false, true, TWait::Ready},
      {"hang_up_counts_as_ready", false, true, false, true, TWait::Ready},
      {"stop_event", false, false, true, true, TWait::Stopped},
      {"stop_wins_over_data", true, false, true, true, TWait::Stopped},
      {"stop_unwatched", false, false, true, false, TWait::TimedOut},
  };
  for (const TCase& Case : Cases) {
    TSocketPair Pair;
    if (Case.FarSends) Pair.FarSends("x");
    if (Case.FarCloses) Pair.Far.Reset();
    if (Case.Stopped) Pair.Stop();
    const auto Timeout = Case.Expected == TWait::TimedOut ? 20ms : 10s;
    const TSocketHandle Stop = Case.WatchStop ? Pair.StopEvent.Handle() : kNoSocket;
    EXPECT_EQ(WaitFor(Pair.Near.Get(), TDirection::Receive, Stop, Timeout), Case.Expected)
        << Case.Name;
  }
}

// Only the entries whose sockets are ready are marked, whatever each waits for; quiet sockets time
// out with none.
TEST(THttpSocketIoTest, WaitForAnyMarksTheReadyEntriesAlone) {
  TSocketPair Quiet, Sent, HungUp;
  Sent.FarSends("x");
  HungUp.Far.Reset();
  std::array<TWaitEntry, 4> Entries = {{
      {Quiet.Near.Get(), TDirection::Receive},
      {Sent.Near.Get(), TDirection::Receive},
      {HungUp.Near.Get(), TDirection::Receive},
      {Quiet.Far.Get(), TDirection::Send},
  }};
  EXPECT_EQ(WaitForAny(Entries, 10s), 3u);
  EXPECT_FALSE(Entries[0].Ready);
  EXPECT_TRUE(Entries[1].Ready);
  EXPECT_TRUE(Entries[2].Ready);
  EXPECT_TRUE(Entries[3].Ready);

  std::array<TWaitEntry, 2> QuietOnes = {{{Quiet.Near.Get()}, {Quiet.Far.Get()}}};
  const auto Start = TClock::now();
  EXPECT_EQ(WaitForAny(QuietOnes, 50ms), 0u);
  EXPECT_GE(TClock::now() - Start, 40ms);
  EXPECT_FALSE(QuietOnes[0].Ready || QuietOnes[1].Ready);
}

// A bound loopback port refuses connections until Listen; then Accept takes them, and comes back
// at once while none waits.
TEST(THttpSocketIoTest, BindLoopbackRefusesConnectionsUntilListen) {
  std::uint16_t Port = 0;
  std::string Error;
  const TSocket Listening = BindLoopback(Port, Error);
  ASSERT_TRUE(Listening.Valid()) << Error;
  ASSERT_NE(Port, 0);
  EXPECT_FALSE(Connect("127.0.0.1", Port, "", 5s, Error).Valid());

  ASSERT_TRUE(Listen(Listening.Get()));
  EXPECT_EQ(Accept(Listening.Get()).Status, TAcceptStatus::WouldBlock);
  const TSocket Client = Connect("127.0.0.1", Port, "", 5s, Error);
  ASSERT_TRUE(Client.Valid()) << Error;
  ASSERT_EQ(WaitFor(Listening.Get(), TDirection::Receive, kNoSocket, 5s), TWait::Ready);
  const TAccepted Accepted = Accept(Listening.Get());
  EXPECT_EQ(Accepted.Status, TAcceptStatus::Accepted);
  EXPECT_EQ(Accepted.Peer, "127.0.0.1");
}

TEST(THttpSocketIoTest, SendAllDeliversEveryPartInOrder) {
  TSocketPair Pair;
  // Far more than a socket buffer holds, so sends come back short and the rest must wait.
  std::string Big(4 * 1024 * 1024, '\0');
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>('a' + I % 26);
  const std::array<std::string_view, 4> Parts = {"head|", "", Big, "|tail"};
  const std::string Expected = "head|" + Big + "|tail";

  std::string Received;
  std::thread Reader([&] {
    std::array<char, 65536> Chunk;
    while (Received.size() < Expected.size()) {
      if (WaitFor(Pair.Far.Get(), TDirection::Receive, kNoSocket, 10s) != TWait::Ready) break;
      const TTransfer Got = Receive(Pair.Far.Get(), Chunk);
      if (Got.Status == TTransferStatus::WouldBlock) continue;
      if (Got.Status != TTransferStatus::Done) break;
      Received.append(Chunk.data(), Got.Count);
    }
  });
  const bool Sent = SendAll(Pair.Near.Get(), Parts, 10s);
  Reader.join();
  EXPECT_TRUE(Sent);
  EXPECT_TRUE(Received == Expected) << Received.size() << " of " << Expected.size() << " bytes";
}

TEST(THttpSocketIoTest, SendAllFailsWhenThePeerIsGoneOrReadsNothing) {
  const std::string Big(4 * 1024 * 1024, 'x');
  const std::array<std::string_view, 1> Parts = {Big};
  {
    TSocketPair Pair;
    Pair.Far.Reset();
    // No SIGPIPE either: the test process would die of it.
    EXPECT_FALSE(SendAll(Pair.Near.Get(), Parts, 10s));
  }
  {
    TSocketPair Pair;
    const auto Start = TClock::now();
    EXPECT_FALSE(SendAll(Pair.Near.Get(), Parts, 50ms));
    EXPECT_LT(TClock::now() - Start, 5s);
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
  const TCase Cases[] = {
      {"nothing_pending_returns_at_once", false, false, false, false},
      {"input_may_remain_waits", true, false, false, true},
      {"unread_input_waits", false, true, false, true},
      {"stop_event_ends_the_wait", true, true, true, false},
  };
  for (const TCase& Case : Cases) {
    TSocketPair Pair;
    if (Case.FarSent) Pair.FarSends("GET / HTTP/1.1\r\n");
    if (Case.Stopped) Pair.Stop();
    const auto Linger = Case.WaitsTheLinger ? 200ms : 10s;
    const auto Start = TClock::now();
    CloseGracefully(Pair.Near.Get(), Pair.StopEvent.Handle(), Case.InputMayRemain, Linger);
    const auto Took = TClock::now() - Start;
    if (Case.WaitsTheLinger) {
      EXPECT_GE(Took, 190ms) << Case.Name;
    }
    EXPECT_LT(Took, 5s) << Case.Name;
    // The peer sees the end of the answer whatever happened to its own input.
    char Byte = 0;
    EXPECT_EQ(WaitFor(Pair.Far.Get(), TDirection::Receive, kNoSocket, 5s), TWait::Ready);
    EXPECT_EQ(Receive(Pair.Far.Get(), {&Byte, 1}).Status, TTransferStatus::Closed) << Case.Name;
  }
}

TEST(THttpSocketIoTest, PeerText) {
  struct TCase {
    const char* Name;
    int Family;
    const char* Address;
    const char* Text;
  };
  const TCase Cases[] = {
      {"ipv4", AF_INET, "127.0.0.2", "127.0.0.2"},
      {"ipv6_loopback", AF_INET6, "::1", "::1"},
      {"ipv6", AF_INET6, "2001:db8::5", "2001:db8::5"},
      {"ipv4_mapped_reads_as_ipv4", AF_INET6, "::ffff:10.1.2.3", "10.1.2.3"},
      {"other_family", AF_UNIX, "", ""},
  };
  for (const TCase& Case : Cases) {
    sockaddr_storage Peer{};
    Peer.ss_family = static_cast<decltype(Peer.ss_family)>(Case.Family);
    if (Case.Family == AF_INET) {
      ASSERT_EQ(::inet_pton(AF_INET, Case.Address, &reinterpret_cast<sockaddr_in&>(Peer).sin_addr),
                1);
    } else if (Case.Family == AF_INET6) {
      ASSERT_EQ(
          ::inet_pton(AF_INET6, Case.Address, &reinterpret_cast<sockaddr_in6&>(Peer).sin6_addr), 1);
    }
    EXPECT_EQ(PeerText(Peer), Case.Text) << Case.Name;
  }
}

}  // namespace
}  // namespace vantiso
