// Databases that fail never stall the service: a real Firebird server reached directly ("HOST")
// and through a forwarder the test can cut and black-hole ("HOSTFW", the same file), the service
// object, and real HTTP clients over loopback. Times are asserted only against margins far wider
// than the work needs, and well below what the old behaviour took.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "service/firebird_server.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/http_client.h"
#include "testing/tcp_forwarder.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using testing::TLogCapture;
using testing::TTcpForwarder;
using TSteady = std::chrono::steady_clock;

// P_WAIT: see FbWaitProcedure.
const std::vector<std::string> kStatements = {FbWaitProcedure()};

std::string Wait(int AFast, int ASlow, int AMs) {
  return "SELECT I FROM P_WAIT(" + std::to_string(AFast) + ", " + std::to_string(ASlow) + ", " +
         std::to_string(AMs) + ")";
}

std::string QueryBody(const std::string& ASql, const std::string& ADatabase) {
  return "{\"sql\":\"" + ASql + "\",\"database\":\"" + ADatabase + "\"}";
}

// The "connected" member of the named database in a status document.
std::string ConnectedOf(const std::string& AStatus, const std::string& AName) {
  const std::size_t entry = AStatus.find("\"name\":\"" + AName + "\"");
  const std::string member = "\"connected\":";
  const std::size_t at = AStatus.find(member, entry);
  if (entry == std::string::npos || at == std::string::npos) return "";
  return AStatus.substr(at + member.size(), AStatus[at + member.size()] == 't' ? 4 : 5);
}

double Seconds(TSteady::duration ADuration) {
  return std::chrono::duration<double>(ADuration).count();
}

class ResilienceTest : public FbTempDatabaseTest<ResilienceTest> {
 public:
  static void MakeDatabases() {
    FFolder->Folder("ZKR/HOSTFW");
    AddDatabase("ZKR/HOST/HOST.FDB", kStatements);
  }

 protected:
  void SetUp() override {
    FbTempDatabaseTest::SetUp();
    if (IsSkipped()) return;
    FForwarder = std::make_unique<TTcpForwarder>(kFbTestPort);
    std::ofstream(FFolder->File("ZKR/HOSTFW/conexao.ini"))
        << "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA=" << FForwarder->Port()
        << "\nRETAGUARDA=" << Database().Path() << "\n";
    const TFbCredentials credentials = FbTestCredentials();
    const std::string settings = FFolder->File("vantiso.ini");
    std::ofstream(settings) << "[BANCO]\nUSUARIO=" << credentials.UserName
                            << "\nSENHA=" << credentials.Password << "\n";
    chmod(settings.c_str(), 0600);
    FOptions.Port = 0;
    FOptions.DataRoot = FFolder->File("ZKR/");
    FOptions.ProgramFolder = FFolder->File("");
    FOptions.SettingsFile = settings;
    FOptions.ConnectTimeout = 2s;
    FOptions.RetryPause = 60s;
    FOptions.StopGrace = 1s;
  }
  void TearDown() override {
    FServer.reset();  // disconnects before the forwarder goes away
    FForwarder.reset();
  }

  TFirebirdServer& Server() {
    if (!FServer) {
      FServer = std::make_unique<TFirebirdServer>(FLog.Proc(), FOptions);
      EXPECT_TRUE(FServer->Start()) << FServer->LastError();
    }
    return *FServer;
  }
  // The tests of a request that waits for its database's connection: with one per database, the
  // second request to a database waits for the first.
  void OneConnectionPerDatabase() {
    std::ofstream(FOptions.SettingsFile, std::ios::app) << "CONEXOES_POR_BANCO=1\n";
  }
  std::string Url() { return "http://127.0.0.1:" + std::to_string(Server().BoundPort()) + "/"; }
  THttpTestResponse Query(const std::string& ASql, const std::string& ADatabase) {
    const std::string url = Url();
    return THttpTestClient(120s).Send("POST", url, {{"Content-Type", "application/json"}},
                                      QueryBody(ASql, ADatabase));
  }
  std::future<THttpTestResponse> QueryLater(const std::string& ASql, const std::string& ADatabase) {
    Url();  // the server is built on this thread
    return std::async(std::launch::async,
                      [this, ASql, ADatabase] { return Query(ASql, ADatabase); });
  }
  // A client that sends a query and keeps its socket until the test closes it.
  TSocket SendAndHold(const std::string& ASql, const std::string& ADatabase) {
    std::string error;
    TSocket socket = Connect("127.0.0.1", Server().BoundPort(), "", 10s, error);
    EXPECT_TRUE(socket.Valid()) << error;
    const std::string body = QueryBody(ASql, ADatabase);
    const std::string request =
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string_view sent = request;
    EXPECT_TRUE(SendAll(socket.Get(), {&sent, 1}, 10s));
    return socket;
  }
  // Waits (event-driven, up to a minute) until the log holds ACount lines containing AText.
  bool AwaitLog(const std::string& AText, int ACount = 1) {
    for (int i = 0; i < 6000; ++i) {
      if (FLog.Count(AText) >= ACount) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  TServerOptions FOptions;
  TLogCapture FLog;
  std::unique_ptr<TTcpForwarder> FForwarder;
  std::unique_ptr<TFirebirdServer> FServer;
};

const char* const kOne = "SELECT 1 AS UM FROM RDB$DATABASE";

TEST_F(ResilienceTest, ABlackHoledServerFailsWithinTheConnectTimeoutAndStallsNoOtherDatabase) {
  FForwarder->BlackHole();
  const auto started = TSteady::now();
  auto blackHoled = QueryLater(kOne, "HOSTFW");
  ASSERT_TRUE(AwaitLog("Conectando ao banco HOSTFW..."));

  // The other database answers while the connect hangs.
  EXPECT_EQ(Query(kOne, "HOST").StatusCode, 200);
  EXPECT_EQ(blackHoled.wait_for(0s), std::future_status::timeout);

  const THttpTestResponse failed = blackHoled.get();
  EXPECT_EQ(failed.StatusCode, 500);
  EXPECT_LT(Seconds(TSteady::now() - started), 2 + 15) << "bounded by the connect time-out";
  EXPECT_TRUE(FLog.Contains("Banco HOSTFW indisponível; nova tentativa em 60 s"));

  // During the pause the same failure comes back without a new attempt, even with the server
  // back.
  FForwarder->Restore();
  const THttpTestResponse again = Query(kOne, "HOSTFW");
  EXPECT_EQ(again.StatusCode, 500);
  EXPECT_EQ(again.Body, failed.Body);
  EXPECT_EQ(FLog.Count("Conectando ao banco HOSTFW..."), 1);
}

TEST_F(ResilienceTest, AfterABlipTheNextQueryReconnectsAndSucceeds) {
  ASSERT_EQ(Query(kOne, "HOSTFW").StatusCode, 200);
  FForwarder->Cut();  // the server restarted, say; no query notices it meanwhile
  FLog.Clear();

  const THttpTestResponse response = Query(kOne, "HOSTFW");
  EXPECT_EQ(response.StatusCode, 200) << response.Body;
  EXPECT_TRUE(FLog.Contains("Conexão com o banco HOSTFW perdida ("));
  EXPECT_TRUE(FLog.Contains("Conectando ao banco HOSTFW..."));
  EXPECT_TRUE(FLog.Contains("Conexão estabelecida com sucesso"));
}

TEST_F(ResilienceTest, ACutWhileRowsAreWalkedFailsThatQueryAndTheNextOneReconnects) {
  ASSERT_EQ(Query(kOne, "HOSTFW").StatusCode, 200);
  // Rows are in the answer by the time of the cut, so the statement is not run again: the cut
  // comes once the server has sent most of the fast rows (some 20 bytes each on the wire, so
  // several fetches' worth), while the slow ones are still being made.
  const std::uint64_t before = FForwarder->BytesFromServer();
  auto walking = QueryLater(Wait(2500, 60, 500), "HOSTFW");
  ASSERT_TRUE(FForwarder->AwaitBytesFromServer(before + 40000, 60s));
  const auto cut = TSteady::now();
  FForwarder->Cut();
  const THttpTestResponse failed = walking.get();
  EXPECT_EQ(failed.StatusCode, 500);
  EXPECT_LT(Seconds(TSteady::now() - cut), 15) << "the statement would run 30 s";
  EXPECT_FALSE(FLog.Contains("perdida ("));

  EXPECT_EQ(Query(kOne, "HOSTFW").StatusCode, 200);
}

TEST_F(ResilienceTest, AClientThatLeavesFreesItsDatabase) {
  OneConnectionPerDatabase();
  TSocket running = SendAndHold(Wait(0, 1, 60000), "HOST");
  ASSERT_TRUE(AwaitLog("Banco: HOST |"));
  TSocket waiting = SendAndHold(kOne, "HOST");
  ASSERT_TRUE(AwaitLog("Banco: HOST |", 2));

  // Each database reads its own state: the busy one as connected, the other as it is.
  const std::string status = THttpTestClient(10s).Get(Url()).Body;
  EXPECT_EQ(ConnectedOf(status, "HOST"), "true") << status;
  EXPECT_EQ(ConnectedOf(status, "HOSTFW"), "false") << status;

  // The waiting client leaves first: it stops waiting while the statement still runs.
  waiting.Reset();
  ASSERT_TRUE(AwaitLog("Cliente desconectou; consulta cancelada (HOST)"));
  EXPECT_EQ(FLog.Count(" registros em "), 0);

  const auto left = TSteady::now();
  running.Reset();
  ASSERT_TRUE(AwaitLog("Cliente desconectou; consulta cancelada (HOST)", 2));
  const THttpTestResponse next = Query(kOne, "HOST");
  EXPECT_EQ(next.StatusCode, 200) << next.Body;
  EXPECT_LT(Seconds(TSteady::now() - left), 10) << "the statement would run a minute";
}

TEST_F(ResilienceTest, PastTheCeilingAStatementIsAnsweredAsTimedOut) {
  FOptions.StatementCeiling = 1500ms;
  const auto started = TSteady::now();
  const THttpTestResponse response = Query(Wait(2500, 60, 500), "HOST");
  EXPECT_LT(Seconds(TSteady::now() - started), 20) << "the statement would run 30 s";
  EXPECT_EQ(response.StatusCode, 504) << response.Body;
  // Answered and logged with the limit that fired, not the statement's 30 s.
  EXPECT_EQ(response.Body,
            "{\"success\":false,\"error\":\"Query excedeu o tempo limite de execução (1,5 "
            "segundos)\",\"error_code\":\"QUERY_TIMEOUT\"}");
  EXPECT_TRUE(FLog.Contains("Query excedeu o tempo limite de 1,5 segundos"));
  EXPECT_EQ(Query(kOne, "HOST").StatusCode, 200);
}

// Stop gives a running statement its grace, then cancels it; a request waiting for the same
// database is answered at once.
TEST_F(ResilienceTest, StopEndsWithinTheGraceDuringALongStatement) {
  OneConnectionPerDatabase();
  auto running = QueryLater(Wait(0, 1, 60000), "HOST");
  ASSERT_TRUE(AwaitLog("Conexão estabelecida com sucesso"));
  auto waiting = QueryLater(kOne, "HOST");
  ASSERT_TRUE(AwaitLog("Banco: HOST |", 2));

  const auto stopping = TSteady::now();
  FServer.reset();
  EXPECT_LT(Seconds(TSteady::now() - stopping), 1 + 8);
  for (auto* answer : {&running, &waiting}) {
    const THttpTestResponse response = answer->get();
    EXPECT_EQ(response.StatusCode, 500);
    EXPECT_NE(response.Body.find("Servidor parando; consulta cancelada"), std::string::npos);
  }
}

// The same with the pool: every connection of the database runs a long statement and one more
// request waits for them; the stop cancels all of them within the grace.
TEST_F(ResilienceTest, StopEndsWithinTheGraceWhileEveryPooledConnectionRunsALongStatement) {
  constexpr int kConnections = 4;  // the default
  std::vector<std::future<THttpTestResponse>> answers;
  for (int i = 0; i < kConnections; ++i) answers.push_back(QueryLater(Wait(0, 1, 60000), "HOST"));
  ASSERT_TRUE(AwaitLog("Conexão estabelecida com sucesso", kConnections));
  answers.push_back(QueryLater(kOne, "HOST"));
  ASSERT_TRUE(AwaitLog("Banco: HOST |", kConnections + 1));

  const auto stopping = TSteady::now();
  FServer.reset();
  EXPECT_LT(Seconds(TSteady::now() - stopping), 1 + 8);
  for (auto& answer : answers) {
    const THttpTestResponse response = answer.get();
    EXPECT_EQ(response.StatusCode, 500);
    EXPECT_NE(response.Body.find("Servidor parando; consulta cancelada"), std::string::npos);
  }
}

TEST_F(ResilienceTest, StartAndStopDoNotWaitForTheLookAtAnUnreachableDatabasesUser) {
  FOptions.ConnectTimeout = 10s;  // the start's look at the user would wait 5 s for HOSTFW
  FForwarder->BlackHole();
  const auto started = TSteady::now();
  Server();
  FServer.reset();
  EXPECT_LT(Seconds(TSteady::now() - started), 3) << "the look alone would take 5 s";
}

// A server that goes silent while a statement is being closed (here: the row limit reached while
// the client library still has a further fetch of the cursor in flight, which the close waits
// behind) holds neither the request nor the stop: the close has a short limit of its own.
TEST_F(ResilienceTest, AServerSilentWhileAStatementIsClosedHoldsNeitherTheAnswerNorTheStop) {
  FOptions.MaxRows = 5;
  ASSERT_EQ(Query(kOne, "HOSTFW").StatusCode, 200);
  // The start's look at the database's user goes through the forwarder too: it must be over, so
  // that the bytes counted below are the statement's own.
  for (std::uint64_t seen = UINT64_MAX; seen != FForwarder->BytesFromServer();) {
    seen = FForwarder->BytesFromServer();
    std::this_thread::sleep_for(500ms);
  }
  const std::uint64_t before = FForwarder->BytesFromServer();
  const auto started = TSteady::now();
  auto capped = QueryLater(Wait(2500, 1, 600000), "HOSTFW");
  ASSERT_TRUE(FForwarder->AwaitBytesFromServer(before + 4000, 60s));
  FForwarder->BlackHole();
  const THttpTestResponse response = capped.get();
  EXPECT_LT(Seconds(TSteady::now() - started), 15) << "the close would wait for good";
  EXPECT_EQ(response.StatusCode, 200) << response.Body;
  EXPECT_TRUE(FLog.Contains("Limite de 5 registros atingido"));

  FForwarder->Restore();
  EXPECT_EQ(Query(kOne, "HOSTFW").StatusCode, 200);
  const auto stopping = TSteady::now();
  FServer.reset();
  EXPECT_LT(Seconds(TSteady::now() - stopping), 5);
}

// Wherever in the start's look at a database's user the server goes silent (in the middle of
// each of its last answers: the statements' ends and the detach among them), a stop returns
// within seconds.
TEST_F(ResilienceTest, StopDoesNotWaitForTheLookAtAUserWhenTheServerGoesSilentDuringIt) {
  // One whole look first, to learn where the server's answers end.
  Server();
  ASSERT_TRUE(AwaitLog("pode alterar o banco HOSTFW"));
  FServer.reset();
  const std::vector<std::uint64_t> ends = FForwarder->ServerReadEnds();
  ASSERT_GE(ends.size(), 6u);
  for (std::size_t i = ends.size() - 6; i < ends.size(); ++i) {
    SCOPED_TRACE("silent 8 bytes before the end of answer " + std::to_string(i));
    FForwarder->Restore();
    const std::uint64_t base = FForwarder->BytesFromServer();
    FForwarder->BlackHoleAfter(base + ends[i] - 8);
    Server();
    ASSERT_TRUE(FForwarder->AwaitBytesFromServer(base + ends[i] - 9, 60s));
    std::this_thread::sleep_for(100ms);  // the look is now waiting for the rest of the answer
    const auto stopping = TSteady::now();
    FServer.reset();
    EXPECT_LT(Seconds(TSteady::now() - stopping), 5);
  }
}

// The start's look at each database's user says when it could not look, and why.
TEST_F(ResilienceTest, AFailedLookAtADatabasesUserIsLogged) {
  FOptions.ConnectTimeout = 1s;
  FForwarder->BlackHole();
  Server();
  ASSERT_TRUE(AwaitLog("Aviso: não foi possível verificar o usuário do banco HOSTFW: "));
  EXPECT_FALSE(FLog.Contains("Aviso: não foi possível verificar o usuário do banco HOST: "));
}

TEST_F(ResilienceTest, StopEndsWithinTheGraceDuringAHungConnect) {
  FOptions.ConnectTimeout = 10s;
  FForwarder->BlackHole();
  auto hung = QueryLater(kOne, "HOSTFW");
  ASSERT_TRUE(AwaitLog("Conectando ao banco HOSTFW..."));

  const auto stopping = TSteady::now();
  FServer.reset();
  EXPECT_LT(Seconds(TSteady::now() - stopping), 1 + 6) << "the connect alone would take 10 s";
  EXPECT_EQ(hung.get().StatusCode, 500);
}

}  // namespace
}  // namespace vantiso
