#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

const std::string kCreated = "Atalho criado para inicialização automática";
const std::string kFound = "Atalho de inicialização já existe";
const std::string kFailed = "Erro ao criar atalho de inicialização: ";

// The shortcut's own file name on this platform ("Vantiso.lnk", "Vantiso.desktop").
std::string EntryName() {
  const std::string path = AutostartEntryPath();
  std::size_t at = path.size();
  while (at > 0 && !IsPathSeparator(path[at - 1])) --at;
  return path.substr(at);
}

std::string ReadAll(const std::string& APath) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(APath, text)) << APath;
  return text;
}

struct TLog {
  std::vector<std::string> Lines;
  std::function<void(const std::string&)> Proc() {
    return [this](const std::string& AMsg) { Lines.push_back(AMsg); };
  }
};

TEST(Autostart, WrittenOnceThenFoundAndLeftAlone) {
  TTempDir dir;
  const std::string program = dir.File("Programas/vantiso-bandeja", "program");
  const std::string moved = dir.File("Outra pasta/vantiso-bandeja", "program");
  const std::string path = dir.Folder("Startup") + EntryName();
  TLog log;

  EXPECT_TRUE(GarantirAtalhoInicializacao(path, program, log.Proc()));
  ASSERT_TRUE(FileExists(path));
  const std::string written = ReadAll(path);
  EXPECT_FALSE(written.empty());

  // The program moved: the shortcut found stays as it is.
  EXPECT_FALSE(GarantirAtalhoInicializacao(path, moved, log.Proc()));
  EXPECT_EQ(log.Lines, (std::vector<std::string>{kCreated, kFound}));
  EXPECT_EQ(ReadAll(path), written);
}

TEST(Autostart, AnyFileOfThatNameCounts) {
  TTempDir dir;
  const std::string path = dir.File("Startup/" + EntryName(), "not a shortcut");
  TLog log;
  EXPECT_FALSE(
      GarantirAtalhoInicializacao(path, dir.File("vantiso-bandeja", "program"), log.Proc()));
  EXPECT_EQ(log.Lines, std::vector<std::string>{kFound});
  EXPECT_EQ(ReadAll(path), "not a shortcut");
}

// A per-machine install put the shortcut for every user: the user's own would start the program
// twice at each log-on, so none is written; without it, the user's is written as before.
TEST(Autostart, NoneOfTheUsersOwnBesideTheMachines) {
  TTempDir dir;
  const std::string program = dir.File("vantiso-bandeja", "program");
  // The Windows shortcut is saved into an existing folder only.
  const std::string path = dir.Folder("Startup") + EntryName();
  const std::string machine = dir.Native("Comum/Startup/" + EntryName());
  TLog log;
  EXPECT_TRUE(GarantirAtalhoInicializacao(path, program, log.Proc(), machine));
  EXPECT_TRUE(FileExists(path));
  std::filesystem::remove(PathFromUtf8(path));
  dir.File("Comum/Startup/" + EntryName(), "shortcut");
  EXPECT_FALSE(GarantirAtalhoInicializacao(path, program, log.Proc(), machine));
  EXPECT_FALSE(FileExists(path));
  EXPECT_EQ(log.Lines, (std::vector<std::string>{
                           kCreated, "Atalho de inicialização para todos os usuários já existe"}));
}

TEST(Autostart, AFailureIsLoggedAndGoesNoFurther) {
  TTempDir dir;
  const std::string program = dir.File("vantiso-bandeja", "program");
  // Tests may run as root, who may write anywhere: a folder below a regular file cannot exist.
  const std::string path =
      dir.File("file") + kPathSeparator + "autostart" + kPathSeparator + EntryName();
  TLog log;
  EXPECT_FALSE(GarantirAtalhoInicializacao(path, program, log.Proc()));
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_EQ(log.Lines[0].substr(0, kFailed.size()), kFailed) << log.Lines[0];
  EXPECT_GT(log.Lines[0].size(), kFailed.size()) << "the reason is missing";
  EXPECT_FALSE(FileExists(path));

  EXPECT_THROW(CriarAtalho(path, program, dir.Path(), "Vantiso"), TFailure);
}

}  // namespace
}  // namespace vantiso
