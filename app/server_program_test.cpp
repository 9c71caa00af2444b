// vantiso-server as its users run it: the built program, its output and exit codes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/child_process.h"
#include "testing/fb_fixture.h"
#include "testing/http_client.h"
#include "testing/test_support.h"
#include "vantiso/version.h"

namespace vantiso {
namespace {

using testing::RunProgram;
using testing::TRunResult;

TRunResult RunServer(std::vector<std::string> AArgs) {
  AArgs.insert(AArgs.begin(), VANTISO_SERVER_PROGRAM);
  return RunProgram(AArgs);
}

TEST(ServerProgram, HelpAndVersionExplainTheProgram) {
  const TRunResult help = RunServer({"--help"});
  EXPECT_EQ(help.Exit.Code, 0);
  EXPECT_FALSE(help.Exit.Signalled);
  for (const char* option : {"--config ARQUIVO", "--check", "--port N", "--data-root PASTA",
                             "--version", "/srv/ZKR/", "8080"}) {
    EXPECT_NE(help.Output.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.Errors, "");

  const TRunResult version = RunServer({"--version"});
  EXPECT_EQ(version.Exit.Code, 0);
  EXPECT_EQ(version.Output, std::string("vantiso-server ") + kVersion + "\n");
}

TEST(ServerProgram, AWrongOptionEndsWithCode2AndNoService) {
  const TRunResult run = RunServer({"--porta", "8080"});
  EXPECT_EQ(run.Exit.Code, 2);
  EXPECT_FALSE(run.Exit.Signalled);
  EXPECT_EQ(run.Output, "");
  EXPECT_EQ(run.Errors,
            "vantiso-server: opção desconhecida: --porta\n"
            "Use \"vantiso-server --help\" para ver as opções.\n");
}

TEST(ServerProgram, WithTheLogFileSetTheLogLinesGoToTheDaysFileToo) {
  testing::TTempDir dir;
  const std::string settings = dir.File("vantiso.ini", "[LOGS]\nARQUIVO=1\n");
  const TRunResult run = RunProgram(
      {VANTISO_SERVER_PROGRAM, "--check", "--config", settings, "--data-root", dir.Folder("ZKR")},
      {{"XDG_STATE_HOME", dir.Path() + "state"}});
  EXPECT_EQ(run.Exit.Code, 1);  // no database
  ASSERT_FALSE(run.Errors.empty());

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "state/vantiso")) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  ASSERT_EQ(name.size(), std::string("vantiso-YYYY-MM-DD.log").size()) << name;
  const std::string date = name.substr(8, 10);
  std::ifstream file(files[0]);
  std::ostringstream written;
  written << file.rdbuf();
  // Each line standard error shows, preceded by the date.
  std::istringstream shown(run.Errors);
  std::string expected;
  for (std::string line; std::getline(shown, line);) expected += date + " " + line + "\n";
  EXPECT_EQ(written.str(), expected);
}

// A settings file named on purpose that cannot be read is a wrong option: nothing runs on the
// defaults in its place.
TEST(ServerProgram, AConfigFileThatCannotBeReadEndsWithCode2) {
  testing::TTempDir dir;
  const std::string missing = dir.Path() + "nao-existe.ini";
  const std::string unreadable = dir.File("sem-permissao.ini", "[BANCO]\nUSUARIO=LEITOR\n");
  chmod(unreadable.c_str(), 0);
  const bool rootReadsAnyway = access(unreadable.c_str(), R_OK) == 0;
  const struct {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{"--config", missing}, "arquivo de configurações não encontrado: " + missing},
      {{"--check", "--config=" + missing}, "arquivo de configurações não encontrado: " + missing},
      {{"--config", dir.Folder("pasta")},
       dir.Folder("pasta") + " é uma pasta, não um arquivo de configurações"},
      {{"--check", "--config", unreadable},
       "não foi possível ler o arquivo de configurações " + unreadable + ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back());
    if (c.Args.back() == unreadable && rootReadsAnyway) continue;  // root reads any file
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {"--data-root", dir.Folder("ZKR"), "--port", "0"});
    const TRunResult run = RunServer(args);
    EXPECT_EQ(run.Exit.Code, 2);
    EXPECT_FALSE(run.Exit.Signalled);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(run.Errors, "vantiso-server: " + c.Error + "\n");
  }
}

// A data root with HOSTA (a database on the local server), HOSTB (a folder whose database file
// is missing) and HOSTC (a file the server cannot open as a database), and a settings file with
// the server's credentials.
class ServerCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = FbServerUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    for (const char* folder : {"ZKR", "ZKR/HOSTA", "ZKR/HOSTB", "ZKR/HOSTC"}) {
      std::filesystem::create_directories(FFolder.File(folder));
      chmod(FFolder.File(folder).c_str(), 0777);
    }
    FDatabase = std::make_unique<TFbTestDatabase>(FFolder.File("ZKR/HOSTA/HOST.FDB"));
    std::ofstream(FFolder.File("ZKR/HOSTC/HOST.FDB")) << "not a database";
    const TFbCredentials credentials = FbTestCredentials();
    std::ofstream(FFolder.File("vantiso.ini")) << "[BANCO]\nUSUARIO=" << credentials.UserName
                                               << "\nSENHA=" << credentials.Password << "\n";
    chmod(FFolder.File("vantiso.ini").c_str(), 0600);
    TFbConnection connection(FDatabase->ConnectionParams(), std::chrono::seconds(30));
    connection.Connect();
    FServerVersion = ServerVersion(connection);
  }

  // The report without its first three lines, which name the settings file read, the database
  // user (and where its password came from, never the password) and the client library.
  TRunResult Check() {
    TRunResult run = RunServer(
        {"--check", "--config", FFolder.File("vantiso.ini"), "--data-root", FFolder.File("ZKR")});
    const std::string settingsLine = "Configurações: " + FFolder.File("vantiso.ini") + "\n" +
                                     "Usuário do banco: " + FbTestCredentials().UserName +
                                     " (senha de " + FFolder.File("vantiso.ini") + ")\n";
    EXPECT_EQ(run.Output.rfind(settingsLine, 0), 0u) << run.Output;
    if (run.Output.starts_with(settingsLine)) run.Output.erase(0, settingsLine.size());
    EXPECT_EQ(run.Output.rfind("Biblioteca cliente: ", 0), 0u) << run.Output;
    const std::size_t end = run.Output.find('\n');
    EXPECT_NE(run.Output.find("libfbclient.so"), std::string::npos);
    EXPECT_LT(run.Output.find("libfbclient.so"), end);
    run.Output.erase(0, end == std::string::npos ? end : end + 1);
    return run;
  }

  // "HOSTA  localhost:3050  PATH  conectado  Firebird 3.0.11  ", as the report writes it.
  std::string ConnectedCells(const std::string& AName) const {
    return AName + "  localhost:3050  " + FFolder.File("ZKR/" + AName + "/HOST.FDB") +
           "  conectado  Firebird " + FServerVersion + "  ";
  }

  TFbTempFolder FFolder;
  std::unique_ptr<TFbTestDatabase> FDatabase;
  std::string FServerVersion;
};

TEST_F(ServerCheck, OneLinePerDatabaseAndCode1WhenOneFails) {
  const TRunResult run = Check();
  EXPECT_EQ(run.Exit.Code, 1) << run.Output << run.Errors;
  // The test server's administrator may do more than read, and says so; a database that did not
  // connect has no rights to show.
  const std::string lineA =
      ConnectedCells("HOSTA") +
      "pode alterar (administrador, dono do banco, pode avançar sequências)\n";
  const std::string lineC =
      "HOSTC  localhost:3050  " + FFolder.File("ZKR/HOSTC/HOST.FDB") + "  falhou: ";
  const std::string lineB =
      "Arquivo não encontrado para HOSTB: " + FFolder.File("ZKR/HOSTB/HOST.FDB") + "\n";
  ASSERT_EQ(run.Output.rfind(lineA + lineC, 0), 0u) << run.Output;
  // The server's reason on the same line, then the folder without its file.
  const std::string rest = run.Output.substr(lineA.size() + lineC.size());
  const std::size_t end = rest.find('\n');
  ASSERT_NE(end, std::string::npos) << rest;
  EXPECT_GT(end, 10u) << rest;
  EXPECT_EQ(rest.substr(end + 1), lineB);
  // The other discovery lines went to standard error, the password nowhere.
  EXPECT_NE(run.Errors.find("Banco configurado: HOSTA"), std::string::npos) << run.Errors;
  EXPECT_EQ((run.Output + run.Errors).find("SENHA"), std::string::npos);
  EXPECT_EQ((run.Output + run.Errors).find(FbTestCredentials().Password), std::string::npos);
}

TEST_F(ServerCheck, Code0OnlyWhenEveryDatabaseConnects) {
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTB"));
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTC"));
  TRunResult run = Check();
  EXPECT_EQ(run.Exit.Code, 0) << run.Output << run.Errors;
  EXPECT_EQ(run.Output,
            ConnectedCells("HOSTA") +
                "pode alterar (administrador, dono do banco, pode avançar sequências)\n");

  // A settings file that others may read is a problem to fix, not a detail.
  chmod(FFolder.File("vantiso.ini").c_str(), 0644);
  run = Check();
  EXPECT_EQ(run.Exit.Code, 1);
  EXPECT_NE(run.Output.find("(use chmod 600)"), std::string::npos) << run.Output;

  // A mistake in the settings fails the check too, said as the start's log says it.
  chmod(FFolder.File("vantiso.ini").c_str(), 0600);
  std::ofstream(FFolder.File("vantiso.ini"), std::ios::app) << "CONEXOES_POR_BANCO=99\n";
  run = Check();
  EXPECT_EQ(run.Exit.Code, 1);
  EXPECT_EQ(run.Output,
            ConnectedCells("HOSTA") +
                "pode alterar (administrador, dono do banco, pode avançar sequências)\n" +
                "Aviso: " + FFolder.File("vantiso.ini") +
                ", linha 4: CONEXOES_POR_BANCO=99: fora do intervalo de 1 a 16; usando 16, o "
                "máximo\n");

  // No database at all.
  FDatabase.reset();
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTA"));
  run = Check();
  EXPECT_EQ(run.Exit.Code, 1);
  EXPECT_NE(run.Output.find("Nenhum banco"), std::string::npos) << run.Output;
}

// A fresh user with no settings of their own reads the machine's: its database user reaches the
// database, and --check names the one file it read.
TEST_F(ServerCheck, AFreshUserReadsTheMachinesSettings) {
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTB"));
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTC"));
  const std::string machine = FFolder.Folder("xdg/vantiso") + "/vantiso.ini";
  std::filesystem::rename(FFolder.File("vantiso.ini"), machine);
  chmod(machine.c_str(), 0644);
  const TRunResult run = RunProgram(
      {VANTISO_SERVER_PROGRAM, "--check", "--data-root", FFolder.File("ZKR")},
      {{"XDG_CONFIG_DIRS", FFolder.File("xdg")}, {"XDG_CONFIG_HOME", FFolder.Folder("casa")}});
  EXPECT_EQ(run.Output.rfind("Configurações: " + machine + "\n", 0), 0u) << run.Output;
  EXPECT_NE(run.Output.find(ConnectedCells("HOSTA")), std::string::npos)
      << run.Output << run.Errors;
  // Meant to be read by every user: its password is no problem to report.
  EXPECT_EQ(run.Output.find("(use chmod 600)"), std::string::npos) << run.Output;
}

// A port no socket holds at the moment (the kernel's pick for a socket closed right after).
uint16_t FreeLoopbackPort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                     getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(probe);
  return bound ? ntohs(address.sin_port) : 0;
}

// A stop while requests wait for a database server that took the connection and never answers
// (a listening socket nobody accepts from: the kernel completes the handshake): the program ends
// with 0 at once, without waiting for the connect's own limit of 10 s.
TEST(ServerProgram, AStopWhileAConnectWaitsForASilentServerEndsAtOnce) {
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<const sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(silent, 16), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  testing::TTempDir folder;
  std::filesystem::create_directories(folder.Path() + "ZKR/HOST");
  std::ofstream(folder.Path() + "ZKR/HOST/HOST.FDB") << "";
  std::ofstream(folder.Path() + "ZKR/HOST/conexao.ini")
      << "[CONEXAO]\nIP_SERVIDOR=127.0.0.1\nPORTA=" << ntohs(address.sin_port) << "\n";
  std::ofstream(folder.Path() + "vantiso.ini") << "[BANCO]\nSENHA=x\n[SERVICO]\nSOMENTE_LOCAL=1\n";
  chmod((folder.Path() + "vantiso.ini").c_str(), 0600);

  const uint16_t port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  testing::TChildProcess server({VANTISO_SERVER_PROGRAM, "--config", folder.Path() + "vantiso.ini",
                                 "--data-root", folder.Path() + "ZKR", "--port",
                                 std::to_string(port)});
  ASSERT_TRUE(server.WaitForError("Escutando em", std::chrono::seconds(20))) << server.Errors();
  std::thread query([port] {
    try {
      THttpTestClient(std::chrono::seconds(30))
          .Send("POST", "http://127.0.0.1:" + std::to_string(port) + "/",
                {{"Content-Type", "application/json"}}, R"({"sql":"SELECT 1 FROM RDB$DATABASE"})");
    } catch (const TFailure&) {
      // Cut off by the stop: expected.
    }
  });
  ASSERT_TRUE(server.WaitForError("Conectando ao banco HOST", std::chrono::seconds(20)))
      << server.Errors();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  server.Signal(SIGTERM);
  const std::optional<testing::TExit> exit = server.Wait(std::chrono::seconds(5));
  query.join();
  close(silent);
  ASSERT_TRUE(exit) << "still running 5 s after SIGTERM\n" << server.Errors();
  EXPECT_FALSE(exit->Signalled) << "killed by signal " << exit->Code;
  EXPECT_EQ(exit->Code, 0) << server.Errors();
}

// The peak resident memory of a process (VmHWM), in bytes.
int64_t PeakMemory(pid_t APid) {
  std::ifstream status("/proc/" + std::to_string(APid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// User and system CPU time a process has used so far, in clock ticks.
int64_t CpuTicks(pid_t APid) {
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which ends with the last ")": utime and stime are the
  // 12th and 13th of them.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  int64_t ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stoll(field);
  }
  return ticks;
}

// One answer past LIMITE_RESPOSTA_MB must not cost the program much more memory than the limit,
// however its bytes are made: a BLOB that is short in the database and six times as long in JSON
// (each control character is written as \u00XX), one far longer than the limit, or many rows.
class ServerAnswerLimit : public ::testing::Test {
 protected:
  static constexpr int kLimitMiB = 16;

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory resident (quarantine), so the program's "
                    "peak says nothing about the answer";
#endif
    const std::string unavailable = FbServerUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    for (const char* folder : {"ZKR", "ZKR/HOST"}) {
      std::filesystem::create_directories(FFolder.File(folder));
      chmod(FFolder.File(folder).c_str(), 0777);
    }
    FDatabase = std::make_unique<TFbTestDatabase>(FFolder.File("ZKR/HOST/HOST.FDB"));
    const TFbCredentials credentials = FbTestCredentials();
    std::ofstream(FFolder.File("vantiso.ini"))
        << "[BANCO]\nUSUARIO=" << credentials.UserName << "\nSENHA=" << credentials.Password
        << "\n[SERVICO]\nSOMENTE_LOCAL=1\nLIMITE_RESPOSTA_MB=" << kLimitMiB << "\n";
    chmod(FFolder.File("vantiso.ini").c_str(), 0600);
  }

  TFbTempFolder FFolder;
  std::unique_ptr<TFbTestDatabase> FDatabase;
};

TEST_F(ServerAnswerLimit, PeakMemoryStaysNearTheLimit) {
  const struct {
    const char* Name;
    const char* Sql;
  } cases[] = {
      // 12.8 MB in the database, 77 MB of escapes. (Pieces of 8,000 characters: the database
      // is a UTF8 one, spoken to in UTF8, where a text may hold 8,191 characters.)
      {"escaped_blob",
       "SELECT LIST(LPAD('', 8000, ASCII_CHAR(1)), '') AS B FROM (SELECT FIRST 1600 1 AS X FROM "
       "RDB$TYPES a, RDB$TYPES b)"},
      // 96 MB in the database.
      {"long_blob",
       "SELECT LIST(LPAD('', 8000, ASCII_CHAR(1)), '') AS B FROM (SELECT FIRST 12000 1 AS X FROM "
       "RDB$TYPES a, RDB$TYPES b)"},
      // 48 KB of escapes per row.
      {"many_rows",
       "SELECT FIRST 10000 LPAD('', 8000, ASCII_CHAR(1)) AS T FROM RDB$TYPES a, RDB$TYPES b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    testing::TChildProcess server({VANTISO_SERVER_PROGRAM, "--config", FFolder.File("vantiso.ini"),
                                   "--data-root", FFolder.File("ZKR"), "--port",
                                   std::to_string(port)});
    ASSERT_TRUE(server.WaitForError("Escutando em", std::chrono::seconds(20))) << server.Errors();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto query = [&](const std::string& ASql) {
      return THttpTestClient(std::chrono::seconds(120))
          .Send("POST", url, {{"Content-Type", "application/json"}}, "{\"sql\":\"" + ASql + "\"}");
    };
    // Opens the connection, so the idle figures include the client library's own memory.
    ASSERT_EQ(query("SELECT 1 AS UM FROM RDB$DATABASE").StatusCode, 200) << server.Errors();
    const int64_t idle = PeakMemory(server.Pid());
    const int64_t ticksBefore = CpuTicks(server.Pid());

    const THttpTestResponse answer = query(c.Sql);
    EXPECT_EQ(answer.StatusCode, 500);
    EXPECT_EQ(answer.Body,
              "{\"success\":false,\"error\":\"Resposta excede o limite de " +
                  std::to_string(kLimitMiB) +
                  " MB (LIMITE_RESPOSTA_MB); filtre a consulta ou escolha menos "
                  "colunas\",\"error_class\":\"Exception\",\"error_code\":\"ANSWER_TOO_LARGE\"}");

    const double peakMiB = static_cast<double>(PeakMemory(server.Pid()) - idle) / (1 << 20);
    const double cpuSeconds =
        static_cast<double>(CpuTicks(server.Pid()) - ticksBefore) / sysconf(_SC_CLK_TCK);
    std::cout << c.Name << ": peak " << peakMiB << " MiB above idle, CPU " << cpuSeconds << " s\n";
    RecordProperty(std::string(c.Name) + "_peak_mib", std::to_string(peakMiB));
    RecordProperty(std::string(c.Name) + "_cpu_s", std::to_string(cpuSeconds));
    EXPECT_LT(peakMiB, kLimitMiB * 1.5);
  }
}

}  // namespace
}  // namespace vantiso
