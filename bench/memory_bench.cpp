// What slow readers can make the service hold. Four clients ask one database for answers of about
// 24 MB and then read nothing, so those answers stay in memory; eight more ask for the same while
// they are held, and would each build an answer of their own if nothing stopped them. Meanwhile a
// one-row query goes to the same database and to another one.
//
// Checked, and the exit status is 1 when one fails: the service's peak resident memory above idle
// stays within what its answer slots allow in all (AnswerSlots answers of LargeAnswerBytes,
// LargeAnswerSlots of the answer limit, and a small answer on every connection); the eight hold
// no rows while they wait (at most 1 MiB each); and they hold no database connection: the one-row
// query on their database is answered while every one of them is still waiting. The one-row
// queries' times are printed, not checked.
//
// Self-contained: the service runs in this process on a free port with two connections per
// database, against two fixture databases on the local Firebird server. Usage:
// vantiso-bench-memory [LIMITE_RESPOSTA_MB, default the setting's own]
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "bench/raw_http.h"
#include "platform/failure.h"
#include "service/firebird_server.h"
#include "settings/settings.h"
#include "testing/fb_fixture.h"

namespace vantiso::bench {
namespace {

using TSteady = std::chrono::steady_clock;

// About 24 MB of JSON: 3,000 rows of 8,000 characters.
constexpr const char* kLargeAnswer =
    "SELECT FIRST 3000 LPAD('', 8000, 'x') AS A FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B";
constexpr const char* kOneRow = "SELECT 1 AS UM FROM RDB$DATABASE";
constexpr int kSlowReaders = 4;
constexpr int kWaiting = 8;
constexpr int kConnectionsPerDatabase = 2;

std::string Body(const std::string& ADatabase, const std::string& ASql) {
  return "{\"sql\":\"" + ASql + "\",\"database\":\"" + ADatabase + "\"}";
}

// A client that sends its request and then reads nothing: with a small receive window the
// service's answer stays in the service's memory.
class TSlowReader {
 public:
  TSlowReader(uint16_t APort, const std::string& ARequest)
      : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (FFd < 0) throw TFailure("socket failed");
    const int window = 4096;
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(FFd, ARequest.data(), ARequest.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(ARequest.size())) {
      ::close(FFd);
      throw TFailure("cannot send a request to the service");
    }
  }
  ~TSlowReader() { ::close(FFd); }
  TSlowReader(const TSlowReader&) = delete;
  TSlowReader& operator=(const TSlowReader&) = delete;

  // Whether any byte of the answer has arrived.
  bool Answered() const {
    char byte;
    return ::recv(FFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

 private:
  int FFd;
};

// Counts the service's log lines that contain a text.
class TLogCounter {
 public:
  explicit TLogCounter(std::vector<std::string> ATexts)
      : FTexts(std::move(ATexts)), FCounts(FTexts.size()) {}
  void Add(const std::string& ALine) {
    for (std::size_t i = 0; i < FTexts.size(); ++i) {
      if (ALine.find(FTexts[i]) != std::string::npos) ++FCounts[i];
    }
  }
  int Count(std::size_t AText) const { return FCounts[AText].load(); }

 private:
  std::vector<std::string> FTexts;
  std::vector<std::atomic<int>> FCounts;
};

// Waits until ACondition holds; throws after a minute, which no step here needs.
void WaitFor(const char* AWhat, const std::function<bool()>& ACondition) {
  const auto deadline = TSteady::now() + std::chrono::minutes(1);
  while (!ACondition()) {
    if (TSteady::now() > deadline) throw TFailure(std::string("gave up waiting: ") + AWhat);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int Run(int ALimitMib) {
  const std::string unavailable = FbServerUnavailableReason();
  if (!unavailable.empty()) {
    std::fprintf(stderr, "Firebird server unavailable: %s\n", unavailable.c_str());
    return 1;
  }
  TFbTempFolder root;
  TFbTestDatabase attacked(root.Folder("ZKR/HOSTA") + "/HOST.FDB", {});
  TFbTestDatabase other(root.Folder("ZKR/HOSTB") + "/HOST.FDB", {});
  const TFbCredentials credentials = FbTestCredentials();
  const std::string settings = root.File("vantiso.ini");
  {
    std::ofstream file(settings);
    file << "[SERVICO]\n";
    if (ALimitMib > 0) file << "LIMITE_RESPOSTA_MB=" << ALimitMib << "\n";
    file << "[BANCO]\nUSUARIO=" << credentials.UserName << "\nSENHA=" << credentials.Password
         << "\nCONEXOES_POR_BANCO=" << kConnectionsPerDatabase << "\n";
  }
  chmod(settings.c_str(), 0600);

  enum { kAnswered, kWaitingForSlot };
  TLogCounter log({"registros em", "aguarda vaga"});
  TServerOptions options;
  options.Port = 0;
  options.DataRoot = root.File("ZKR/");
  options.ProgramFolder = root.File("");
  options.SettingsFile = settings;
  TFirebirdServer server([&log](const std::string& ALine, bool) { log.Add(ALine); }, options);
  if (!server.Start()) {
    std::fprintf(stderr, "%s\n", server.LastError().c_str());
    return 1;
  }
  const uint16_t port = server.BoundPort();
  const TRawHttpClient client("127.0.0.1", port);
  // One row from ADatabase; its time in ms. Throws when it is not answered 200.
  const auto oneRow = [&client](const std::string& ADatabase) {
    TRawAnswer answer;
    const auto started = TSteady::now();
    client.Exchange(PostRequest("127.0.0.1", Body(ADatabase, kOneRow)), answer);
    if (StatusCodeOf(answer.View()) != 200) {
      throw TFailure(ADatabase + ": " + std::string(answer.View()));
    }
    return std::chrono::duration<double, std::milli>(TSteady::now() - started).count();
  };
  oneRow("HOSTA");
  oneRow("HOSTB");

  const std::size_t limit =
      static_cast<std::size_t>(ALimitMib > 0 ? ALimitMib : TSettings{}.MaxAnswerMiB) << 20;
  const int64_t bound =
      static_cast<int64_t>(options.AnswerSlots * options.LargeAnswerBytes +
                           options.LargeAnswerSlots * limit + 256 * options.SmallAnswerBytes);
  const int64_t idle = ProcessMemory("self", "VmRSS");
  ResetPeakMemory("self");
  std::printf("answer limit %zu MiB, %d connections per database; idle: VmRSS %.1f MiB\n",
              limit >> 20, kConnectionsPerDatabase, Mib(idle));

  const std::string large = PostRequest("127.0.0.1", Body("HOSTA", kLargeAnswer));
  std::vector<std::unique_ptr<TSlowReader>> slow;
  for (int i = 0; i < kSlowReaders; ++i) slow.push_back(std::make_unique<TSlowReader>(port, large));
  // An answer is built whole before its first byte is sent.
  WaitFor("the slow readers' answers", [&slow] {
    return std::all_of(slow.begin(), slow.end(),
                       [](const auto& AReader) { return AReader->Answered(); });
  });
  const int64_t held = ProcessMemory("self", "VmRSS");
  std::printf("%d slow readers holding their answers: VmRSS %.1f MiB\n", kSlowReaders, Mib(held));

  std::vector<std::unique_ptr<TSlowReader>> waiting;
  for (int i = 0; i < kWaiting; ++i) waiting.push_back(std::make_unique<TSlowReader>(port, large));
  WaitFor("the requests to wait for a slot",
          [&log] { return log.Count(kWaitingForSlot) >= kWaiting; });
  const double sameDatabase = oneRow("HOSTA");
  const double otherDatabase = oneRow("HOSTB");
  int answered = 0;
  for (const auto& reader : waiting) answered += reader->Answered() ? 1 : 0;
  const int64_t peak = ProcessMemory("self", "VmHWM") - idle;
  const int64_t waitingHold = ProcessMemory("self", "VmRSS") - held;
  std::printf("%d more waiting for a slot: VmRSS %.1f MiB\n", kWaiting, Mib(held + waitingHold));
  std::printf(
      "one row meanwhile: same database %.0f ms, another database %.0f ms (goal < 1000 ms)\n",
      sameDatabase, otherDatabase);

  bool passed = true;
  std::printf("peak above idle: %.1f MiB; the slots allow %.1f MiB in all: %s\n", Mib(peak),
              Mib(bound), peak <= bound ? "within" : "PAST THE BOUND");
  passed = passed && peak <= bound;
  // A waiting request keeps its request and its thread's stack, well under a MiB.
  const bool holdNothing = waitingHold <= kWaiting * (int64_t{1} << 20);
  std::printf("what the %d waiting requests hold: %.1f MiB%s\n", kWaiting, Mib(waitingHold),
              holdNothing ? "" : " (MORE THAN 1 MiB EACH: the rows they gave back)");
  passed = passed && holdNothing;
  std::printf("waiting requests answered before the one-row query on their database: %d of %d%s\n",
              answered, kWaiting, answered == 0 ? "" : " (THEY HELD ITS CONNECTIONS)");
  passed = passed && answered == 0;

  slow.clear();
  waiting.clear();
  server.Stop();
  return passed ? 0 : 1;
}

}  // namespace
}  // namespace vantiso::bench

int main(int argc, char** argv) {
  try {
    return vantiso::bench::Run(argc > 1 ? std::stoi(argv[1]) : 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "memory benchmark failed: %s\n", e.what());
    return 1;
  }
}
