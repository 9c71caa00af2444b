// The dashboard case: a report page fires 8 queries at once, 4 on each of two databases, each
// taking about 100 ms on the server. Databases wait only for themselves, so the page should take
// about as long as its slowest database's queries run one after another. Also measured: a query
// on a healthy database while the other database's server is black-holed (accepts, never
// answers) against the same query alone.
//
// Self-contained: the service runs in this process on a free port, with two fixture databases
// on the local Firebird server, a forwarder to it that can be black-holed and one that delays
// each direction by 5 ms. Also measured: 8 queries at once on one database against the same one
// after another, for 200-row queries across that delay, CPU-heavy and tiny ones. Usage:
// vantiso-bench-dashboard [rounds, default 10] [CONEXOES_POR_BANCO, default the setting's own].
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/raw_http.h"
#include "bench/sample_stats.h"
#include "service/firebird_server.h"
#include "testing/fb_fixture.h"
#include "testing/tcp_forwarder.h"

namespace vantiso::bench {
namespace {

using TSteady = std::chrono::steady_clock;

// P_WORK: one row after AMs milliseconds of work on the server. VENDAS: 200 rows, a dashboard
// panel's worth.
const std::vector<std::string> kStatements = {
    "CREATE PROCEDURE P_WORK (MS INTEGER) RETURNS (I INTEGER) AS DECLARE T TIMESTAMP; BEGIN "
    "  T = CAST('NOW' AS TIMESTAMP); "
    "  WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < MS) DO I = 0; "
    "  I = 1; SUSPEND; END",
    "CREATE TABLE VENDAS (ID INTEGER, LOJA VARCHAR(40), VALOR NUMERIC(15,2), DIA DATE)",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 200) DO BEGIN "
    "INSERT INTO VENDAS VALUES (:I, 'Loja ' || MOD(:I, 17), :I * 3.25, "
    "DATEADD(:I DAY TO DATE '2026-01-01')); I = I + 1; END END",
};
// Each direction of the forwarder to the "remote" database waits this long: a 10 ms round trip,
// as to a store's server across a VPN.
constexpr std::chrono::milliseconds kNetworkDelay{5};
constexpr int kBurst = 8;
constexpr int kQueryMs = 100;
constexpr int kPerDatabase = 4;

double Milliseconds(TSteady::duration ADuration) {
  return std::chrono::duration<double, std::milli>(ADuration).count();
}

class TDashboard {
 public:
  explicit TDashboard(uint16_t APort) : FClient("127.0.0.1", APort) {}

  // Runs one query and returns its time in ms; throws when it is not answered 200.
  double Query(const std::string& ADatabase, int AMs = kQueryMs) const {
    return Statement(ADatabase, "SELECT I FROM P_WORK(" + std::to_string(AMs) + ")");
  }
  double Statement(const std::string& ADatabase, const std::string& ASql) const {
    const std::string request =
        PostRequest("127.0.0.1", "{\"sql\":\"" + ASql + "\",\"database\":\"" + ADatabase + "\"}");
    TRawAnswer answer;
    const auto started = TSteady::now();
    FClient.Exchange(request, answer);
    const double elapsed = Milliseconds(TSteady::now() - started);
    if (StatusCodeOf(answer.View()) != 200) {
      throw std::runtime_error(ADatabase + ": " + std::string(answer.View()));
    }
    return elapsed;
  }
  double Serial(const std::string& ADatabase) const {
    const auto started = TSteady::now();
    for (int i = 0; i < kPerDatabase; ++i) Query(ADatabase);
    return Milliseconds(TSteady::now() - started);
  }
  // kBurst runs of ASql on one database: one after another, or all at once; in ms.
  double BurstInARow(const std::string& ADatabase, const std::string& ASql) const {
    const auto started = TSteady::now();
    for (int i = 0; i < kBurst; ++i) Statement(ADatabase, ASql);
    return Milliseconds(TSteady::now() - started);
  }
  double BurstAtOnce(const std::string& ADatabase, const std::string& ASql) const {
    const auto started = TSteady::now();
    std::vector<std::future<double>> queries;
    for (int i = 0; i < kBurst; ++i) {
      queries.push_back(std::async(
          std::launch::async, [this, &ADatabase, &ASql] { return Statement(ADatabase, ASql); }));
    }
    for (auto& query : queries) query.get();
    return Milliseconds(TSteady::now() - started);
  }
  double AllAtOnce() const {
    const auto started = TSteady::now();
    std::vector<std::future<double>> queries;
    for (int i = 0; i < 2 * kPerDatabase; ++i) {
      queries.push_back(std::async(std::launch::async,
                                   [this, i] { return Query(i % 2 == 0 ? "HOSTA" : "HOSTB"); }));
    }
    for (auto& query : queries) query.get();
    return Milliseconds(TSteady::now() - started);
  }

 private:
  TRawHttpClient FClient;
};

int Run(int ARounds, int AConnections) {
  const std::string unavailable = FbServerUnavailableReason();
  if (!unavailable.empty()) {
    std::fprintf(stderr, "Firebird server unavailable: %s\n", unavailable.c_str());
    return 1;
  }
  TFbTempFolder root;
  TFbTestDatabase first(root.Folder("ZKR/HOSTA") + "/HOST.FDB", kStatements);
  TFbTestDatabase second(root.Folder("ZKR/HOSTB") + "/HOST.FDB", kStatements);
  testing::TTcpForwarder forwarder(kFbTestPort);
  testing::TTcpForwarder remote(kFbTestPort, kNetworkDelay);
  std::ofstream(root.Folder("ZKR/HOSTVPN") + "/conexao.ini")
      << "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA=" << remote.Port()
      << "\nRETAGUARDA=" << second.Path() << "\n";
  std::ofstream(root.Folder("ZKR/HOSTFW") + "/conexao.ini")
      << "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA=" << forwarder.Port()
      << "\nRETAGUARDA=" << first.Path() << "\n";
  const TFbCredentials credentials = FbTestCredentials();
  const std::string settings = root.File("vantiso.ini");
  std::ofstream(settings) << "[BANCO]\nUSUARIO=" << credentials.UserName
                          << "\nSENHA=" << credentials.Password << "\n";
  if (AConnections > 0)
    std::ofstream(settings, std::ios::app) << "CONEXOES_POR_BANCO=" << AConnections << "\n";
  chmod(settings.c_str(), 0600);

  TServerOptions options;
  options.Port = 0;
  options.DataRoot = root.File("ZKR/");
  options.ProgramFolder = root.File("");
  options.SettingsFile = settings;
  TFirebirdServer server(nullptr, options);
  if (!server.Start()) {
    std::fprintf(stderr, "%s\n", server.LastError().c_str());
    return 1;
  }
  const TDashboard dashboard(server.BoundPort());
  for (const char* database : {"HOSTA", "HOSTB", "HOSTFW", "HOSTVPN"}) {
    dashboard.Query(database, 0);
  }

  // Interleaved, so that a change in the machine's load reaches both figures alike.
  TSamples serial;
  TSamples together;
  for (int round = 0; round < ARounds; ++round) {
    serial.Add(std::max(dashboard.Serial("HOSTA"), dashboard.Serial("HOSTB")));
    together.Add(dashboard.AllAtOnce());
  }
  std::printf(
      "dashboard: 8 queries at once (4 per database, %d ms each): %.0f ms; slowest "
      "database's 4 one after another: %.0f ms; ratio %.2fx (goal <= 1.1x)\n",
      kQueryMs, together.Median(), serial.Median(), together.Median() / serial.Median());

  // One database, kBurst queries at once against the same one after another: 200-row panels
  // across a 10 ms round trip (waiting on the network, which several connections could overlap),
  // CPU-heavy statements on the local server (which they could not), and tiny statements.
  const struct {
    const char* Name;
    const char* Database;
    std::string Sql;
    const char* Goal;
  } bursts[] = {
      {"200-row queries across a 10 ms round trip", "HOSTVPN",
       "SELECT ID, LOJA, VALOR, DIA FROM VENDAS", "goal <= 0.4x"},
      {"CPU-heavy queries (100 ms of server work each)", "HOSTA",
       "SELECT I FROM P_WORK(" + std::to_string(kQueryMs) + ")", "goal <= 1.15x"},
      {"tiny queries", "HOSTA", "SELECT 1 FROM RDB$DATABASE", "no slower than before"},
  };
  for (const auto& burst : bursts) {
    TSamples inARow;
    TSamples atOnce;
    for (int round = 0; round < ARounds; ++round) {
      inARow.Add(dashboard.BurstInARow(burst.Database, burst.Sql));
      atOnce.Add(dashboard.BurstAtOnce(burst.Database, burst.Sql));
    }
    std::printf("one database, %d %s: at once %.1f ms; in a row %.1f ms; ratio %.2fx (%s)\n",
                kBurst, burst.Name, atOnce.Median(), inARow.Median(),
                atOnce.Median() / inARow.Median(), burst.Goal);
  }

  TSamples alone;
  for (int i = 0; i < 2 * ARounds; ++i) alone.Add(dashboard.Query("HOSTB"));
  // A fresh service, so that its first connect to the black-holed server hangs for the whole
  // connect time-out (10 s) while the healthy database is queried.
  server.Stop();
  TFirebirdServer fresh(nullptr, options);
  if (!fresh.Start()) return 1;
  const TDashboard besides(fresh.BoundPort());
  besides.Query("HOSTB", 0);
  forwarder.BlackHole();
  auto hung = std::async(std::launch::async, [&besides] {
    try {
      besides.Query("HOSTFW", 0);
    } catch (const std::exception&) {
      // expected: the connect times out
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  TSamples beside;
  const auto started = TSteady::now();
  for (int i = 0; i < 2 * ARounds && TSteady::now() - started < std::chrono::seconds(8); ++i) {
    beside.Add(besides.Query("HOSTB"));
  }
  std::printf(
      "healthy database while the other is black-holed: %.0f ms (%zu queries); alone: "
      "%.0f ms; ratio %.2fx (goal <= 1.2x)\n",
      beside.Median(), beside.Count(), alone.Median(), beside.Median() / alone.Median());
  hung.get();
  return 0;
}

}  // namespace
}  // namespace vantiso::bench

int main(int argc, char** argv) {
  try {
    return vantiso::bench::Run(argc > 1 ? std::stoi(argv[1]) : 10,
                               argc > 2 ? std::stoi(argv[2]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dashboard benchmark failed: %s\n", e.what());
    return 1;
  }
}
