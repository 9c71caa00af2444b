// vantiso-bench: measures a running vantiso-server against its floors in one run, in turns, and
// prints medians, minimums and the ratios with the targets they must meet:
//   - a 10,000-row query without and with its text BLOB column, end to end over HTTP with a fresh
//     connection per request, against vantiso-bench-floor fetching the same rows directly;
//   - the status document under concurrent clients, a fresh connection per request, against nginx
//     serving the same bytes as a static file;
//   - the service's peak memory above idle while it answers 10,000 rows, against the answer size.
// scripts/bench.sh builds the fixture, starts both servers and runs this program.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/floor_process.h"
#include "bench/process_memory.h"
#include "bench/raw_http.h"
#include "bench/sample_stats.h"
#include "platform/failure.h"
#include "platform/json/json_writer.h"

namespace vantiso::bench {
namespace {

using TSteadyClock = std::chrono::steady_clock;

// Accepted requests per address stay below the service's limit of 6000 without a pause.
constexpr uint64_t kRequestsPerAddress = 5000;

struct TSettings {
  std::string ServiceHost = "127.0.0.1";
  uint16_t ServicePort = 8080;
  int ServicePid = 0;
  std::string Database;
  std::string DatabasePath;
  std::string Table = "MOVIMENTO";
  std::string FloorProgram;
  uint16_t NginxPort = 0;
  std::string NginxFile;
  int Rounds = 20;
  int WarmupRounds = 3;
  int Clients = 8;
  double StatusSeconds = 0.5;
};

TSettings ParseArguments(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string::npos) {
      throw TFailure("arguments are --name=value: " + argument);
    }
    values[argument.substr(2, equals - 2)] = argument.substr(equals + 1);
  }
  auto take = [&values](const std::string& AName, bool ARequired) {
    auto it = values.find(AName);
    if (it == values.end()) {
      if (ARequired) throw TFailure("missing --" + AName);
      return std::string();
    }
    std::string value = it->second;
    values.erase(it);
    return value;
  };
  TSettings settings;
  settings.ServicePid = std::stoi(take("service-pid", true));
  settings.Database = take("database", true);
  settings.DatabasePath = take("database-path", true);
  settings.FloorProgram = take("floor", true);
  settings.NginxPort = static_cast<uint16_t>(std::stoi(take("nginx-port", true)));
  settings.NginxFile = take("nginx-file", true);
  if (auto v = take("service-port", false); !v.empty()) {
    settings.ServicePort = static_cast<uint16_t>(std::stoi(v));
  }
  if (auto v = take("table", false); !v.empty()) settings.Table = v;
  if (auto v = take("rounds", false); !v.empty()) settings.Rounds = std::stoi(v);
  if (auto v = take("warmup", false); !v.empty()) settings.WarmupRounds = std::stoi(v);
  if (auto v = take("clients", false); !v.empty()) settings.Clients = std::stoi(v);
  if (auto v = take("status-seconds", false); !v.empty()) settings.StatusSeconds = std::stod(v);
  if (!values.empty()) throw TFailure("unknown argument --" + values.begin()->first);
  return settings;
}

std::string QueryBody(const std::string& ASql, const std::string& ADatabase) {
  std::string body;
  TJsonWriter json(body);
  json.BeginObject();
  json.Key("sql");
  json.String(ASql);
  json.Key("database");
  json.String(ADatabase);
  json.EndObject();
  return body;
}

struct TQueryAnswer {
  int Status = 0;
  std::size_t BodyBytes = 0;
  std::string Tail;  // the end of the body, where "rowCount" stands
};

class TServiceClient {
 public:
  explicit TServiceClient(const TSettings& ASettings)
      : FClient(ASettings.ServiceHost, ASettings.ServicePort),
        FHostHeader(ASettings.ServiceHost + ":" + std::to_string(ASettings.ServicePort)),
        FDatabase(ASettings.Database) {}

  // Returns the elapsed milliseconds from connect to the last byte of the answer.
  double Query(const std::string& ASql, TQueryAnswer& AAnswer) {
    const std::string request = PostRequest(FHostHeader, QueryBody(ASql, FDatabase));
    const auto started = TSteadyClock::now();
    FClient.Exchange(request, FAnswer);
    const double elapsed =
        std::chrono::duration<double, std::milli>(TSteadyClock::now() - started).count();
    const std::string_view body = BodyOf(FAnswer.View());
    AAnswer.Status = StatusCodeOf(FAnswer.View());
    AAnswer.BodyBytes = body.size();
    AAnswer.Tail = std::string(body.substr(body.size() > 120 ? body.size() - 120 : 0));
    if (AAnswer.Status != 200) {
      throw TFailure("the service answered " + std::to_string(AAnswer.Status) + ": " +
                     std::string(body.substr(0, 400)));
    }
    return elapsed;
  }

  std::string Status() {
    FClient.Exchange(GetRequest(FHostHeader, "/"), FAnswer);
    if (StatusCodeOf(FAnswer.View()) != 200) throw TFailure("the status document failed");
    return std::string(BodyOf(FAnswer.View()));
  }

 private:
  TRawHttpClient FClient;
  std::string FHostHeader;
  std::string FDatabase;
  TRawAnswer FAnswer;
};

void ExpectRows(const TQueryAnswer& AAnswer, int ARows) {
  if (AAnswer.Tail.find("\"rowCount\":" + std::to_string(ARows) + ",") == std::string::npos) {
    throw TFailure("the answer does not hold " + std::to_string(ARows) + " rows: ..." +
                   AAnswer.Tail);
  }
}

// Loopback source addresses for the concurrent clients, each used for a bounded number of
// requests so that no address reaches the rate limit. 127.0.0.1 is left to the query rounds.
class TAddressPool {
 public:
  TAddressPool() {
    for (int b = 1; b < 5; ++b) {
      for (int c = 1; c < 255; ++c) {
        FAddresses.push_back("127.0." + std::to_string(b) + "." + std::to_string(c));
      }
    }
  }
  const std::string& Next() {
    const uint64_t index = FNext.fetch_add(1, std::memory_order_relaxed) / kRequestsPerAddress;
    if (index >= FAddresses.size()) throw TFailure("out of loopback source addresses");
    return FAddresses[index];
  }

 private:
  std::vector<std::string> FAddresses;
  std::atomic<uint64_t> FNext{0};
};

struct TRateRound {
  double AnswersPerSecond = 0;
  uint64_t Answers = 0;
  uint64_t Refusals = 0;  // answers other than 200
  uint64_t Failures = 0;  // connections refused or broken
};

// AClients threads send ARequest over and over, each on a fresh connection, for ASeconds.
TRateRound MeasureRate(const TRawHttpClient& AClient, const std::string& ARequest, int AClients,
                       double ASeconds, TAddressPool& AAddresses) {
  std::atomic<uint64_t> answers{0}, refusals{0}, failures{0};
  const auto started = TSteadyClock::now();
  const auto deadline = started + std::chrono::duration_cast<TSteadyClock::duration>(
                                      std::chrono::duration<double>(ASeconds));
  {
    std::vector<std::jthread> clients;
    for (int i = 0; i < AClients; ++i) {
      clients.emplace_back([&] {
        TRawAnswer answer;
        uint64_t ok = 0, refused = 0, failed = 0;
        while (TSteadyClock::now() < deadline) {
          try {
            AClient.Exchange(ARequest, answer, AAddresses.Next());
            if (StatusCodeOf(answer.View()) == 200) {
              ++ok;
            } else {
              ++refused;
            }
          } catch (const TFailure&) {
            ++failed;
          }
        }
        answers += ok;
        refusals += refused;
        failures += failed;
      });
    }
  }
  const double elapsed = std::chrono::duration<double>(TSteadyClock::now() - started).count();
  TRateRound round;
  round.Answers = answers;
  round.Refusals = refusals;
  round.Failures = failures;
  round.AnswersPerSecond = static_cast<double>(round.Answers) / elapsed;
  return round;
}

struct TVerdict {
  std::string Name;
  double Ratio = 0;
  double Limit = 0;
  bool AtMost = true;  // false: the ratio must be at least the limit

  bool Pass() const { return AtMost ? Ratio <= Limit : Ratio >= Limit; }
};

void PrintTimes(const char* AName, const TSamples& ASamples, const char* AUnit) {
  std::printf("  %-44s median %10.2f  min %10.2f  max %10.2f %s  (n=%zu)\n", AName,
              ASamples.Median(), ASamples.Min(), ASamples.Max(), AUnit, ASamples.Count());
}

int Run(const TSettings& ASettings) {
  const std::string columns =
      "ID, CODIGO_BARRAS, VALOR, QUANTIDADE, CUSTO, PESO, DESCRICAO, REFERENCIA, ATIVO, EMISSAO, "
      "LANCAMENTO";
  const std::string where = " FROM " + ASettings.Table + " WHERE ID <= 10000";
  const std::string plainSql = "SELECT " + columns + where;
  const std::string blobSql = "SELECT " + columns + ", OBSERVACAO" + where;
  constexpr int kRows = 10000;

  TServiceClient service(ASettings);
  TFloorProcess floor(ASettings.FloorProgram, ASettings.DatabasePath);
  std::vector<TVerdict> verdicts;

  // Memory first, while the service has answered nothing large yet: its idle size is taken
  // once its connection to the database is open.
  std::printf("Peak memory of the service (pid %d)\n", ASettings.ServicePid);
  TQueryAnswer answer;
  service.Query("SELECT FIRST 1 ID FROM " + ASettings.Table, answer);
  const int64_t idle = ProcessMemory(std::to_string(ASettings.ServicePid), "VmRSS");
  std::printf("  idle, connected:  VmRSS %.1f MiB\n", Mib(idle));
  for (const auto& [name, sql] :
       {std::pair<const char*, const std::string&>{"11 columns", plainSql},
        std::pair<const char*, const std::string&>{"11 columns + BLOB", blobSql}}) {
    ResetPeakMemory(std::to_string(ASettings.ServicePid));
    service.Query(sql, answer);
    ExpectRows(answer, kRows);
    const int64_t peak = ProcessMemory(std::to_string(ASettings.ServicePid), "VmHWM");
    const double ratio = static_cast<double>(peak - idle) / static_cast<double>(answer.BodyBytes);
    std::printf(
        "  %-17s answer %.2f MiB, peak VmHWM %.1f MiB, above idle %.2f MiB = %.2fx the answer\n",
        name, Mib(static_cast<int64_t>(answer.BodyBytes)), Mib(peak), Mib(peak - idle), ratio);
    verdicts.push_back(
        {std::string("Peak memory above idle / answer (") + name + ")", ratio, 3.0, true});
  }
  std::printf("  after both:       VmRSS %.1f MiB\n\n",
              Mib(ProcessMemory(std::to_string(ASettings.ServicePid), "VmRSS")));

  // Each statement in its own series, in turns: floor, service, floor, service. A series of its
  // own lets each side settle on one statement, as a page that repeats its report does.
  std::printf("10,000-row query: %d warm-up and %d measured rounds per statement, in turns\n",
              ASettings.WarmupRounds, ASettings.Rounds);
  TSamples floorPlain, servicePlain, floorBlob, serviceBlob;
  std::size_t plainBytes = 0, blobBytes = 0;
  auto series = [&](const std::string& ASql, TSamples& AFloor, TSamples& AService,
                    std::size_t& ABytes) {
    for (int round = -ASettings.WarmupRounds; round < ASettings.Rounds; ++round) {
      const TFloorResult direct = floor.Run(ASql);
      if (direct.Rows != kRows) {
        throw TFailure("the floor fetched " + std::to_string(direct.Rows) + " rows");
      }
      const double elapsed = service.Query(ASql, answer);
      ExpectRows(answer, kRows);
      ABytes = answer.BodyBytes;
      if (round >= 0) {
        AFloor.Add(direct.Milliseconds);
        AService.Add(elapsed);
      }
    }
  };
  series(plainSql, floorPlain, servicePlain, plainBytes);
  series(blobSql, floorBlob, serviceBlob, blobBytes);
  // Not a target: the same 11 columns when the answer before was a different, larger one.
  TSamples servicePlainAfterBlob;
  for (int round = 0; round < 3; ++round) {
    service.Query(blobSql, answer);
    servicePlainAfterBlob.Add(service.Query(plainSql, answer));
    ExpectRows(answer, kRows);
  }
  PrintTimes("floor, 11 columns", floorPlain, "ms");
  PrintTimes("service over HTTP, 11 columns", servicePlain, "ms");
  PrintTimes("service, 11 columns, after a BLOB answer", servicePlainAfterBlob, "ms");
  PrintTimes("floor, 11 columns + BLOB", floorBlob, "ms");
  PrintTimes("service over HTTP, 11 columns + BLOB", serviceBlob, "ms");
  std::printf("  answers: %zu bytes (11 columns), %zu bytes (with BLOB)\n", plainBytes, blobBytes);
  const double plainRatio = servicePlain.Median() / floorPlain.Median();
  const double blobRatio = serviceBlob.Median() / floorBlob.Median();
  std::printf("  ratio of medians %.3f / %.3f, of minimums %.3f / %.3f\n\n", plainRatio, blobRatio,
              servicePlain.Min() / floorPlain.Min(), serviceBlob.Min() / floorBlob.Min());
  verdicts.insert(verdicts.begin(),
                  {{"Query, 11 columns, 10,000 rows: service / floor", plainRatio, 1.1, true},
                   {"Query with text BLOB, 10,000 rows: service / floor", blobRatio, 1.05, true}});

  // The status document, and the same bytes from nginx, in turns.
  const std::string document = service.Status();
  {
    std::ofstream file(ASettings.NginxFile, std::ios::binary | std::ios::trunc);
    file << document;
    if (!file) throw TFailure("cannot write " + ASettings.NginxFile);
  }
  std::printf(
      "Status document (%zu bytes): %d clients, fresh connection per request, %d warm-up and %d "
      "measured rounds of %.2f s, in turns with nginx\n",
      document.size(), ASettings.Clients, 1, ASettings.Rounds, ASettings.StatusSeconds);
  const TRawHttpClient serviceRaw(ASettings.ServiceHost, ASettings.ServicePort);
  const TRawHttpClient nginxRaw("127.0.0.1", ASettings.NginxPort);
  const std::string serviceGet =
      GetRequest("127.0.0.1:" + std::to_string(ASettings.ServicePort), "/");
  const std::string nginxGet = GetRequest("127.0.0.1:" + std::to_string(ASettings.NginxPort), "/");
  {
    TRawAnswer check;
    nginxRaw.Exchange(nginxGet, check);
    if (BodyOf(check.View()) != document) throw TFailure("nginx does not serve the document");
  }
  TAddressPool addresses;
  TSamples serviceRate, nginxRate;
  uint64_t serviceRefusals = 0, serviceFailures = 0, nginxRefusals = 0, nginxFailures = 0;
  for (int round = -1; round < ASettings.Rounds; ++round) {
    const TRateRound a =
        MeasureRate(serviceRaw, serviceGet, ASettings.Clients, ASettings.StatusSeconds, addresses);
    const TRateRound b =
        MeasureRate(nginxRaw, nginxGet, ASettings.Clients, ASettings.StatusSeconds, addresses);
    if (round < 0) continue;
    serviceRate.Add(a.AnswersPerSecond);
    nginxRate.Add(b.AnswersPerSecond);
    serviceRefusals += a.Refusals;
    serviceFailures += a.Failures;
    nginxRefusals += b.Refusals;
    nginxFailures += b.Failures;
  }
  PrintTimes("service, status document", serviceRate, "answers/s");
  PrintTimes("nginx, static file", nginxRate, "answers/s");
  std::printf(
      "  answers other than 200: service %llu, nginx %llu; broken connections: %llu, %llu\n",
      static_cast<unsigned long long>(serviceRefusals),
      static_cast<unsigned long long>(nginxRefusals),
      static_cast<unsigned long long>(serviceFailures),
      static_cast<unsigned long long>(nginxFailures));
  const double rateRatio = serviceRate.Median() / nginxRate.Median();
  std::printf("  ratio of medians %.3f, of maximums %.3f\n\n", rateRatio,
              serviceRate.Max() / nginxRate.Max());
  verdicts.insert(verdicts.begin() + 2,
                  {"Status document: service / nginx answers per second", rateRatio, 0.7, false});

  std::printf("Service after the run: VmHWM %.1f MiB, VmRSS %.1f MiB\n\n",
              Mib(ProcessMemory(std::to_string(ASettings.ServicePid), "VmHWM")),
              Mib(ProcessMemory(std::to_string(ASettings.ServicePid), "VmRSS")));

  std::printf("%-60s %8s %9s  %s\n", "Target", "Ratio", "Limit", "Result");
  for (const TVerdict& v : verdicts) {
    std::printf("%-60s %7.2fx %3s%5.2fx  %s\n", v.Name.c_str(), v.Ratio,
                v.AtMost ? "<=" : ">=", v.Limit, v.Pass() ? "PASS" : "MISS");
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace vantiso::bench

int main(int argc, char** argv) {
  // A floor program that dies must show as a failure here, not end this process.
  signal(SIGPIPE, SIG_IGN);
  try {
    return vantiso::bench::Run(vantiso::bench::ParseArguments(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantiso-bench: %s\n", e.what());
    return 1;
  }
}
