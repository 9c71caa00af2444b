// The dashboard case: a report page fires 8 queries at once, 4 on each of two databases, each
// taking about 100 ms on the server. Databases wait only for themselves, so the page should take
// about as long as its slowest database's queries run one after another. Also measured: a query
// on a healthy database while the other database's server is black-holed (accepts, never
// answers) against the same query alone.
//
// Self-contained: the service runs in this process on a free port, with two fixture databases
// on the local Firebird server, a forwarder to it that can be black-holed and one that delays
// each direction by 5 ms. Also measured: 8 queries at once on one database against the same one
// after another, for 200-row queries across that delay, CPU-heavy report statements (with the
// local database server's CPU, from /proc), statements that wait on the server and tiny ones,
// with the pool's width fixed at its ceiling and with the width learning. Usage:
// vantiso-bench-dashboard [rounds, default 10] [CONEXOES_POR_BANCO, default the setting's own].
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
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
    "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL PRIMARY KEY)",
    "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 3000) DO BEGIN "
    "INSERT INTO BENCH_ROWS VALUES (:I); I = I + 1; END END",
};
// A report statement that keeps the database server's CPU busy (about 0.1 s alone), as real
// report statements do: several side by side contend for the server's pages.
constexpr const char* kCpuHeavy =
    "SELECT COUNT(*) FROM (SELECT FIRST 2000 ID FROM BENCH_ROWS) a "
    "CROSS JOIN (SELECT FIRST 300 ID FROM BENCH_ROWS) b";
// Each direction of the forwarder to the "remote" database waits this long: a 10 ms round trip,
// as to a store's server across a VPN.
constexpr std::chrono::milliseconds kNetworkDelay{5};
constexpr int kBurst = 8;
constexpr int kQueryMs = 100;
constexpr int kPerDatabase = 4;

double Milliseconds(TSteady::duration ADuration) {
  return std::chrono::duration<double, std::milli>(ADuration).count();
}

// The CPU time the local database server's processes (named "firebird") have used, in seconds.
double DatabaseServerCpu() {
  double seconds = 0;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    std::ifstream comm(process.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "firebird") continue;
    std::ifstream stat(process.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // After the name in parentheses: state, then fields 4 to 13, then utime and stime.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i) fields >> field;
    double user = 0, system = 0;
    fields >> user >> system;
    seconds += (user + system) / ticks;
  }
  return seconds;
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
  // CPU-heavy report statements on the local server (which they could not), statements that
  // wait 100 ms on the server without contending, and tiny statements. Each with the width fixed at
  // the ceiling (as before the width followed the statements) and with the width learning, each
  // on a service of its own; for the local server also the CPU it used.
  const struct {
    const char* Name;
    const char* Database;
    std::string Sql;
    const char* Goal;
  } bursts[] = {
      {"200-row queries across a 10 ms round trip", "HOSTVPN",
       "SELECT ID, LOJA, VALOR, DIA FROM VENDAS", "goal <= 0.4x"},
      {"CPU-heavy report statements", "HOSTA", kCpuHeavy, "goal <= 1.15x, server CPU <= 1.15x"},
      {"statements waiting 100 ms on the server", "HOSTA",
       "SELECT I FROM P_WORK(" + std::to_string(kQueryMs) + ")", "gains as it can"},
      {"tiny queries", "HOSTA", "SELECT 1 FROM RDB$DATABASE", "goal <= 1.0x"},
  };
  for (const bool adaptive : {false, true}) {
    TServerOptions modeOptions = options;
    modeOptions.AdaptiveWidth = adaptive;
    TFirebirdServer mode(nullptr, modeOptions);
    if (!mode.Start()) return 1;
    const TDashboard service(mode.BoundPort());
    for (const char* database : {"HOSTA", "HOSTVPN"}) service.Query(database, 0);
    for (const auto& burst : bursts) {
      TSamples inARow;
      TSamples atOnce;
      double cpuInARow = 0;
      double cpuAtOnce = 0;
      for (int round = 0; round < ARounds; ++round) {
        double cpu = DatabaseServerCpu();
        inARow.Add(service.BurstInARow(burst.Database, burst.Sql));
        cpuInARow += DatabaseServerCpu() - cpu;
        cpu = DatabaseServerCpu();
        atOnce.Add(service.BurstAtOnce(burst.Database, burst.Sql));
        cpuAtOnce += DatabaseServerCpu() - cpu;
      }
      std::printf(
          "%s width, one database, %d %s: at once %.1f ms; in a row %.1f ms; ratio %.2fx; "
          "database server CPU at once / in a row, all rounds, %.2f / %.2f s (%.2fx) (%s)\n",
          adaptive ? "learning" : "fixed", kBurst, burst.Name, atOnce.Median(), inARow.Median(),
          atOnce.Median() / inARow.Median(), cpuAtOnce, cpuInARow,
          cpuInARow > 0 ? cpuAtOnce / cpuInARow : 0.0, burst.Goal);
    }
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
