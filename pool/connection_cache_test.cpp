// The connection cache's pool against the local Firebird server: extra connections open only when
// every open one is busy and close once idle, a request waits while all are busy, and a failed
// connect pauses the whole database. The idle close and the retry pause run on a fake clock.
#include "pool/connection_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/tcp_forwarder.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using testing::TLogCapture;
using testing::TTcpForwarder;
using TSteady = std::chrono::steady_clock;

// A clock that moves only when the test says so.
struct TFakeClock {
  std::atomic<TSteady::rep> Ticks{0};
  TSteady::time_point Now() const { return TSteady::time_point(TSteady::duration(Ticks.load())); }
  void Advance(TSteady::duration ABy) { Ticks += ABy.count(); }
};

std::string FirstText(TFbConnection& AConnection, const std::string& ASql) {
  TFbQuery query(AConnection);
  query.Open(ASql);
  return std::string(query.FieldBytes(0));
}

class ConnectionCacheTest : public FbTempDatabaseTest<ConnectionCacheTest> {
 public:
  static void MakeDatabases() {
    AddDatabase("POOL.FDB", std::vector<std::string>{FbWaitProcedure()});
  }

 protected:
  void SetUp() override {
    FbTempDatabaseTest::SetUp();
    if (IsSkipped()) return;
    FForwarder = std::make_unique<TTcpForwarder>(kFbTestPort);
    const TFbConnectionParams params = Database().ConnectionParams();
    TDatabaseConfig config("", {params.UserName, params.Password});
    config.DatabasePath = params.Database;
    config.Server = "127.0.0.1";
    config.Port = kFbTestPort;
    FCatalogue.Add("HOST", config);
    config.Port = FForwarder->Port();
    FCatalogue.Add("HOSTFW", config);
    FOptions.Now = [this] { return FClock.Now(); };
    FOptions.IdleCheckInterval = 0ms;  // the tests on the fake clock close idle ones themselves
    FOptions.ConnectTimeout = 2s;
    FOptions.CheckInterval = 50ms;
    FWatcher = std::make_unique<TFbConnection>(params, 30s);
    FWatcher->Connect();
    FBaseline = Attachments();
  }
  void TearDown() override {
    FCache.reset();
    FWatcher.reset();
    FForwarder.reset();
  }

  TConnectionCache& Cache() {
    if (!FCache) FCache = std::make_unique<TConnectionCache>(FCatalogue, FLog.Proc(), FOptions);
    return *FCache;
  }
  // The test database's attachments as the server sees them, besides the watcher's own and the
  // ones open before the cache was built.
  int Attachments() {
    return std::stoi(FirstText(*FWatcher,
                               "SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM MON$ATTACHMENTS "
                               "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                               "AND MON$SYSTEM_FLAG = 0")) -
           FBaseline;
  }

  TFakeClock FClock;
  TCatalogue FCatalogue;
  TConnectionCacheOptions FOptions;
  TLogCapture FLog;
  std::unique_ptr<TTcpForwarder> FForwarder;
  std::unique_ptr<TFbConnection> FWatcher;
  int FBaseline = 0;
  std::unique_ptr<TConnectionCache> FCache;
};

TEST_F(ConnectionCacheTest, ExtrasOpenOnlyWhenAllAreBusyAndCloseWhenIdleButNeverTheFirst) {
  FOptions.ConnectionsPerDatabase = 3;
  {
    TConnectionLease first = Cache().Acquire("HOST");
    EXPECT_EQ(Attachments(), 1);
  }
  {
    // A free connected connection serves the next request: no second one.
    TConnectionLease again = Cache().Acquire("HOST");
    EXPECT_EQ(Attachments(), 1);
  }
  std::vector<TConnectionLease> held;
  for (int i = 0; i < 3; ++i) held.push_back(Cache().Acquire("HOST"));
  EXPECT_EQ(Attachments(), 3);
  // The first connection's lines read as with one connection per database; the others say which
  // they are.
  EXPECT_EQ(FLog.Messages(), (std::vector<std::string>{
                                 "Conexão criada para HOST: 127.0.0.1:" +
                                     std::to_string(kFbTestPort) + " -> " + Database().Path(),
                                 "Conectando ao banco HOST...",
                                 "Conexão estabelecida com sucesso",
                                 "Conexão criada para HOST (conexão 2 de 3): 127.0.0.1:" +
                                     std::to_string(kFbTestPort) + " -> " + Database().Path(),
                                 "Conectando ao banco HOST (conexão 2 de 3)...",
                                 "Conexão estabelecida com sucesso (conexão 2 de 3)",
                                 "Conexão criada para HOST (conexão 3 de 3): 127.0.0.1:" +
                                     std::to_string(kFbTestPort) + " -> " + Database().Path(),
                                 "Conectando ao banco HOST (conexão 3 de 3)...",
                                 "Conexão estabelecida com sucesso (conexão 3 de 3)",
                             }));
  // All busy: the status cannot tell without waiting for a statement.
  EXPECT_EQ(Cache().TryConnected("HOST"), std::nullopt);
  held.pop_back();
  EXPECT_EQ(Cache().TryConnected("HOST"), std::optional<bool>(true));
  held.clear();

  FClock.Advance(59s);
  { TConnectionLease lease = Cache().Acquire("HOST"); }
  EXPECT_EQ(Attachments(), 3);
  FClock.Advance(2s);
  { TConnectionLease lease = Cache().Acquire("HOST"); }
  EXPECT_EQ(Attachments(), 1);
  EXPECT_EQ(Cache().TryConnected("HOST"), std::optional<bool>(true));

  // Without a request: the idle closer's pass closes what has been free long enough, not the rest.
  held.push_back(Cache().Acquire("HOST"));
  held.push_back(Cache().Acquire("HOST"));
  held.push_back(Cache().Acquire("HOST"));
  held.pop_back();
  FClock.Advance(30s);
  held.pop_back();
  FClock.Advance(31s);
  Cache().CloseIdleConnections();
  EXPECT_EQ(Attachments(), 2);
  FClock.Advance(30s);
  Cache().CloseIdleConnections();
  EXPECT_EQ(Attachments(), 1);
  held.clear();

  // Open again on demand after the close.
  held.push_back(Cache().Acquire("HOST"));
  held.push_back(Cache().Acquire("HOST"));
  EXPECT_EQ(Attachments(), 2);
  held.clear();
  EXPECT_EQ(Cache().DisconnectAll(), 0);
  EXPECT_EQ(Attachments(), 0);
  EXPECT_EQ(Cache().TryConnected("HOST"), std::optional<bool>(false));
}

// While every connection is busy a request waits, until one is freed, its abort check answers
// true or the cache closes.
TEST_F(ConnectionCacheTest, ARequestWaitsWhileAllAreBusyUntilTheWaitEnds) {
  enum class TEnd { Released, Aborted, Closed };
  const struct {
    const char* Name;
    TEnd End;
    const char* Failure;  // empty: served
  } cases[] = {
      {"released", TEnd::Released, ""},
      {"aborted", TEnd::Aborted, "Consulta cancelada enquanto aguardava o banco HOST"},
      {"closed", TEnd::Closed, "Servidor parando; consulta cancelada"},
  };
  FOptions.ConnectionsPerDatabase = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FCache.reset();
    std::vector<TConnectionLease> held;
    held.push_back(Cache().Acquire("HOST"));
    held.push_back(Cache().Acquire("HOST"));
    std::atomic<bool> abort{false};
    auto waiter = std::async(std::launch::async, [&]() -> std::string {
      try {
        TConnectionLease lease = Cache().Acquire("HOST", [&abort] { return abort.load(); });
        return FirstText(lease.Connection(), "SELECT 'ok' FROM RDB$DATABASE");
      } catch (const TFailure& failure) {
        return failure.Message();
      }
    });
    EXPECT_EQ(waiter.wait_for(300ms), std::future_status::timeout);
    const auto ended = TSteady::now();
    switch (c.End) {
      case TEnd::Released:
        held.pop_back();
        break;
      case TEnd::Aborted:
        abort.store(true);
        break;
      case TEnd::Closed:
        Cache().Close();
        break;
    }
    EXPECT_EQ(waiter.get(), *c.Failure ? c.Failure : "ok");
    EXPECT_LT(TSteady::now() - ended, 5s);
    // Never more than two connections, whichever way the wait ended.
    EXPECT_LE(Attachments(), 2);
  }
}

TEST_F(ConnectionCacheTest, AFailedConnectPausesTheWholeDatabase) {
  FOptions.ConnectionsPerDatabase = 2;
  FOptions.RetryPause = 5s;
  TConnectionLease first = Cache().Acquire("HOSTFW");
  FForwarder->Cut();  // the first connection's attachment goes too, unnoticed until it is used
  FForwarder->BlackHole();
  std::string failure;
  try {
    Cache().Acquire("HOSTFW");
    ADD_FAILURE() << "the second connection connected through a black hole";
  } catch (const TFailure& e) {
    failure = e.Message();
  }
  EXPECT_TRUE(FLog.Contains("Banco HOSTFW indisponível; nova tentativa em 5 s"));
  FForwarder->Restore();

  // The first connection finds its attachment lost; its reconnect, within the pause the other
  // connection started, answers the same failure without trying.
  EXPECT_THROW(FirstText(first.Connection(), "SELECT 'ok' FROM RDB$DATABASE"), TFailure);
  EXPECT_FALSE(first.Connection().Connected());
  try {
    first.Reconnect();
    ADD_FAILURE() << "reconnected during the pause";
  } catch (const TFailure& e) {
    EXPECT_EQ(e.Message(), failure);
  }
  EXPECT_EQ(FLog.Count("Conectando ao banco HOSTFW"), 2);

  // Past the pause it connects again.
  FClock.Advance(5s);
  first.Reconnect();
  EXPECT_EQ(FirstText(first.Connection(), "SELECT 'ok' FROM RDB$DATABASE"), "ok");
  EXPECT_EQ(FLog.Count("Conexão estabelecida com sucesso"), 2);
}

// On the real clock: N statements truly run at once, a request beyond N waits for one of them,
// the server never sees more than N attachments, and the extras go after the idle time without
// another request.
TEST_F(ConnectionCacheTest, UpToNStatementsRunAtOnce) {
  constexpr int kN = 3;
  constexpr int kRequests = 5;
  constexpr auto kStatement = 1500ms;
  FOptions.ConnectionsPerDatabase = kN;
  FOptions.IdleClose = 300ms;
  FOptions.IdleCheckInterval = 100ms;
  FOptions.Now = TSteady::now;
  Cache().Acquire("HOST");  // the first connection is there before the load, as in the service
  const auto started = TSteady::now();
  std::vector<std::future<std::string>> requests;
  for (int i = 0; i < kRequests; ++i) {
    requests.push_back(std::async(std::launch::async, [this, kStatement] {
      TConnectionLease lease = Cache().Acquire("HOST");
      return FirstText(lease.Connection(), "SELECT CAST(I AS VARCHAR(10)) FROM P_WAIT(0, 1, " +
                                               std::to_string(kStatement.count()) + ")");
    }));
  }
  int most = 0;
  while (std::any_of(requests.begin(), requests.end(), [](const auto& ARequest) {
    return ARequest.wait_for(0s) != std::future_status::ready;
  })) {
    most = std::max(most, Attachments());
    std::this_thread::sleep_for(50ms);
  }
  for (auto& request : requests) EXPECT_EQ(request.get(), "1");
  const auto took = TSteady::now() - started;
  EXPECT_EQ(most, kN);
  // Two rounds of statements; one at a time would be five.
  EXPECT_GE(took, 2 * kStatement);
  EXPECT_LT(took, 4 * kStatement);

  // No request comes: the idle closer alone takes the server back to one attachment.
  const auto deadline = TSteady::now() + 10s;
  while (Attachments() > 1 && TSteady::now() < deadline) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Attachments(), 1);
}

// The width learns from the statements' own times: one never seen alone runs alone, and
// statements that took about k times as long with k at once narrow the database to one statement
// at a time, said once a change.
TEST_F(ConnectionCacheTest, TheWidthLearnsFromItsStatements) {
  constexpr uint64_t kReport = 7;
  FOptions.ConnectionsPerDatabase = 3;
  {
    // Behind a long statement a new one waits a second at most for the database to itself.
    TConnectionLease longOne = Cache().Acquire("HOST");
    auto fresh = std::async(std::launch::async, [this] { return Cache().Acquire("HOST", {}, 99); });
    EXPECT_EQ(fresh.wait_for(300ms), std::future_status::timeout);
    EXPECT_EQ(fresh.wait_for(5s), std::future_status::ready) << "it waited for the long one";
  }
  std::optional<TConnectionLease> alone(Cache().Acquire("HOST", {}, kReport));
  auto other = std::async(std::launch::async, [this] { return Cache().Acquire("HOST"); });
  EXPECT_EQ(other.wait_for(300ms), std::future_status::timeout) << "it ran beside the first run";
  alone->Measured(100ms);
  alone.reset();
  other.get();

  {
    std::vector<TConnectionLease> crowded;
    for (int i = 0; i < 3; ++i) crowded.push_back(Cache().Acquire("HOST", {}, kReport));
    for (TConnectionLease& lease : crowded) lease.Measured(400ms);
  }
  EXPECT_EQ(FLog.Count("Banco HOST: até 2 consultas ao mesmo tempo (máximo 3)"), 1);
  EXPECT_EQ(FLog.Count("Banco HOST: até 1 consulta ao mesmo tempo (máximo 3)"), 1);
  EXPECT_EQ(FLog.Count("ao mesmo tempo"), 2);

  TConnectionLease held = Cache().Acquire("HOST", {}, kReport);
  auto next =
      std::async(std::launch::async, [this] { return Cache().Acquire("HOST", {}, kReport); });
  EXPECT_EQ(next.wait_for(300ms), std::future_status::timeout) << "two ran at once at width one";
  { TConnectionLease freed = std::move(held); }
  next.get();
}

}  // namespace
}  // namespace vantiso
