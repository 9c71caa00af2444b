// vantiso-server as its users run it: the built program, its output and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/child_process.h"
#include "testing/fb_fixture.h"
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
  }

  TRunResult Check() {
    return RunServer(
        {"--check", "--config", FFolder.File("vantiso.ini"), "--data-root", FFolder.File("ZKR")});
  }

  TFbTempFolder FFolder;
  std::unique_ptr<TFbTestDatabase> FDatabase;
};

TEST_F(ServerCheck, OneLinePerDatabaseAndCode1WhenOneFails) {
  const TRunResult run = Check();
  EXPECT_EQ(run.Exit.Code, 1) << run.Output << run.Errors;
  // The test server's administrator may do more than read, and says so; a database that did not
  // connect has no rights to show.
  const std::string lineA =
      "HOSTA  localhost:3050  " + FFolder.File("ZKR/HOSTA/HOST.FDB") +
      "  conectado  pode alterar (administrador, dono do banco, pode avançar sequências)\n";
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
  EXPECT_EQ(
      run.Output,
      "HOSTA  localhost:3050  " + FFolder.File("ZKR/HOSTA/HOST.FDB") +
          "  conectado  pode alterar (administrador, dono do banco, pode avançar sequências)\n");

  // A settings file that others may read is a problem to fix, not a detail.
  chmod(FFolder.File("vantiso.ini").c_str(), 0644);
  run = Check();
  EXPECT_EQ(run.Exit.Code, 1);
  EXPECT_NE(run.Output.find("(use chmod 600)"), std::string::npos) << run.Output;

  // No database at all.
  chmod(FFolder.File("vantiso.ini").c_str(), 0600);
  FDatabase.reset();
  std::filesystem::remove_all(FFolder.File("ZKR/HOSTA"));
  run = Check();
  EXPECT_EQ(run.Exit.Code, 1);
  EXPECT_NE(run.Output.find("Nenhum banco"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace vantiso
