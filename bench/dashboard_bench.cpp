// The dashboard case: a report page fires 8 queries at once, 4 on each of two databases, each
// taking about 100 ms on the server. Databases wait only for themselves, so the page should take
// about as long as its slowest database's queries run one after another. Also measured: a query
// on a healthy database while the other database's server is black-holed (accepts, never
// answers) against the same query alone.
//
// Self-contained: the service runs in this process on a free port, with two fixture databases
// on the local Firebird server and a forwarder to it that can be black-holed. Usage:
// vantiso-bench-dashboard [rounds, default 10].
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

// One row after AMs milliseconds of work on the server.
const std::vector<std::string> kStatements = {
    "CREATE PROCEDURE P_WORK (MS INTEGER) RETURNS (I INTEGER) AS DECLARE T TIMESTAMP; BEGIN "
    "  T = CAST('NOW' AS TIMESTAMP); "
    "  WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < MS) DO I = 0; "
    "  I = 1; SUSPEND; END",
};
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
    const std::string request =
        PostRequest("127.0.0.1", "{\"sql\":\"SELECT I FROM P_WORK(" + std::to_string(AMs) +
                                     ")\",\"database\":\"" + ADatabase + "\"}");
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

std::string MakeFolder(const TFbTempFolder& ARoot, const std::string& AName) {
  const std::string path = ARoot.File(AName);
  std::filesystem::create_directories(path);
  chmod(path.c_str(), 0777);
  return path + "/";
}

int Run(int ARounds) {
  const std::string unavailable = FbServerUnavailableReason();
  if (!unavailable.empty()) {
    std::fprintf(stderr, "Firebird server unavailable: %s\n", unavailable.c_str());
    return 1;
  }
  TFbTempFolder root;
  MakeFolder(root, "ZKR");
  TFbTestDatabase first(MakeFolder(root, "ZKR/HOSTA") + "HOST.FDB", kStatements);
  TFbTestDatabase second(MakeFolder(root, "ZKR/HOSTB") + "HOST.FDB", kStatements);
  testing::TTcpForwarder forwarder(kFbTestPort);
  std::ofstream(MakeFolder(root, "ZKR/HOSTFW") + "conexao.ini")
      << "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA=" << forwarder.Port()
      << "\nRETAGUARDA=" << first.Path() << "\n";
  const TFbCredentials credentials = FbTestCredentials();
  const std::string settings = root.File("vantiso.ini");
  std::ofstream(settings) << "[BANCO]\nUSUARIO=" << credentials.UserName
                          << "\nSENHA=" << credentials.Password << "\n";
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
  for (const char* database : {"HOSTA", "HOSTB", "HOSTFW"}) dashboard.Query(database, 0);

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
    return vantiso::bench::Run(argc > 1 ? std::stoi(argv[1]) : 10);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dashboard benchmark failed: %s\n", e.what());
    return 1;
  }
}
