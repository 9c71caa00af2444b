/*
 * Exercises file replacement, the checks on who may read or write a settings file, and the system
 * helpers for folders and log lines, against the real file system and environment. Each file test
 * works in a temporary folder of its own. The tests that depend on Unix ownership or on XDG
 * variables are built only off Windows.
 */
#include "platform/os/file_io.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/os/log_line.h"
#include "platform/os/path.h"
#include "platform/os/settings_privacy.h"
#include "platform/os/system.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

// Counts files and folders alike, not descending into subfolders, so a leftover temporary file
// shows up whatever its name.
size_t EntriesIn(const std::string& AFolder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(PathFromUtf8(AFolder))) {
    ++count;
  }
  return count;
}

TEST(FileIo, ReplacesWholeFilesUnderNamesOutsideAscii) {
  TTempDir dir;
  const std::string folder = dir.Folder("Configurações");
  const std::string file = folder + "vantiso-Ω.ini";
  std::string text;
  EXPECT_FALSE(ReadWholeFile(file, text));

  ReplaceWholeFile(file, "[A]\nK=1\n", 0600);
  ASSERT_TRUE(ReadWholeFile(file, text));
  EXPECT_EQ(text, "[A]\nK=1\n");
  EXPECT_TRUE(FileExists(file));
  EXPECT_TRUE(FolderExists(folder));
  // A folder exists but is not a file, so FileExists must tell the two apart.
  EXPECT_FALSE(FileExists(folder));

  // Replacing an existing file, bytes kept as given (no line-ending translation).
  ReplaceWholeFile(file, "[A]\r\nK=2\r\n", 0600);
  ASSERT_TRUE(ReadWholeFile(file, text));
  EXPECT_EQ(text, "[A]\r\nK=2\r\n");
  EXPECT_EQ(EntriesIn(folder), 1u) << "a temporary file was left behind";

  // The temporary file goes beside the target, so a missing folder already fails at its creation.
  EXPECT_THROW(ReplaceWholeFile(folder + "missing/x.ini", "x", 0600), TFailure);
  EXPECT_EQ(EntriesIn(folder), 1u);
}

TEST(FileIo, AFileWrittenPrivateIsNotReadableByOthers) {
  TTempDir dir;
  const std::string file = dir.Native("vantiso.ini");
  ReplaceWholeFile(file, "[BANCO]\nSENHA=x\n", 0600);
  EXPECT_FALSE(IsReadableByOthers(file));
  // A file that does not exist counts as not readable by others.
  EXPECT_FALSE(IsReadableByOthers(dir.Native("missing.ini")));
}

TEST(FileIo, GroupOrOtherReadBitsMakeAFileReadableByOthers) {
  // Tested at run time rather than with #ifdef, so the body still compiles on Windows and the test
  // is reported as skipped.
  if (kPathSeparator == '\\') {
    GTEST_SKIP() << "Windows files have access lists, not permission bits";
  }
  TTempDir dir;
  const std::string file = dir.Native("vantiso.ini");
  // One read bit beyond the owner's at a time: 0640 gives it to the group, 0604 to everyone else.
  // The umask cannot hide either, since ReplaceWholeFile sets the mode exactly.
  for (unsigned mode : {0640u, 0604u}) {
    ReplaceWholeFile(file, "x", mode);
    EXPECT_TRUE(IsReadableByOthers(file)) << std::oct << mode;
  }
}

#ifndef _WIN32
// Only root may change a machine's settings: the file and its folder root's, with no group or
// other write bit.
TEST(FileIo, AMachineFileIsWritableByOthersUnlessOnlyRootMayChangeIt) {
  TTempDir dir;
  const std::string folder = dir.Folder("vantiso");
  const std::string file = folder + "vantiso.ini";
  ReplaceWholeFile(file, "x", 0644);
  EXPECT_FALSE(IsWritableByOthers(dir.Native("missing.ini")));
  // Set explicitly so that the umask has no say in the folder's bits.
  std::filesystem::permissions(PathFromUtf8(folder), std::filesystem::perms(0755));
  // An ordinary user cannot create a root-owned file, so only the ownership rule can be checked
  // then; the cases below need root.
  if (geteuid() != 0) {
    EXPECT_TRUE(IsWritableByOthers(file)) << "a file of an ordinary user";
    return;
  }
  EXPECT_FALSE(IsWritableByOthers(file));
  ReplaceWholeFile(file, "x", 0664);
  EXPECT_TRUE(IsWritableByOthers(file)) << "group-writable file";
  // Back to a mode that passed above, so that the folder's 0777 is the only reason left for the
  // result.
  ReplaceWholeFile(file, "x", 0644);
  std::filesystem::permissions(PathFromUtf8(folder), std::filesystem::perms(0777));
  EXPECT_TRUE(IsWritableByOthers(file)) << "a folder where anyone may replace it";
}

// The machine's folders follow the XDG convention: the first folder listed matters most, so it is
// read last; relative entries are ignored; none listed means /etc/xdg.
TEST(System, MachineFoldersFollowXdgConfigDirs) {
  const char* before = std::getenv("XDG_CONFIG_DIRS");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = before != nullptr ? before : "";
  // Three entries give two folders in reverse order: "/etc/xdg" first, then "/etc/xdg/perfil"
  // without its trailing slash, with "relativo" dropped.
  setenv("XDG_CONFIG_DIRS", "/etc/xdg/perfil/:relativo:/etc/xdg", 1);
  EXPECT_EQ(MachineConfigFolders(), (std::vector<std::string>{"/etc/xdg", "/etc/xdg/perfil"}));
  setenv("XDG_CONFIG_DIRS", "", 1);
  EXPECT_EQ(MachineConfigFolders(), std::vector<std::string>{"/etc/xdg"});
  // The environment belongs to the whole process, so later tests would see the change. An unset
  // variable is removed again rather than left empty; the checks above are EXPECTs, so a failed
  // one still gets here.
  if (before != nullptr) {
    setenv("XDG_CONFIG_DIRS", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_DIRS");
  }
}
#endif

TEST(System, FoldersEndInTheSeparator) {
  const std::string program = ProgramPath();
  const std::string folder = ProgramFolder();
  // Must stop the test here, as back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), kPathSeparator);
  EXPECT_EQ(program.substr(0, folder.size()), folder);
  EXPECT_TRUE(FileExists(program));
  EXPECT_EQ(CurrentFolder().back(), kPathSeparator);
  EXPECT_EQ(DefaultDataRoot().back(), kPathSeparator);
  EXPECT_FALSE(HostName().empty());
}

TEST(System, LogLinesStartWithTheTimeOfDay) {
  const std::string line = FormatLogLine("mensagem", true);
  const std::string separator = TimeSeparator();
  // Six digits for the time, two separators and an 18-character tail: 26 with a one-character
  // separator. ASSERT guards the substr calls below, whose offsets rely on this length.
  ASSERT_EQ(line.size(), 6 + 2 * separator.size() + std::string(" - [ERRO] mensagem").size());
  EXPECT_EQ(line.substr(2, separator.size()), separator);
  EXPECT_EQ(line.substr(line.size() - 18), " - [ERRO] mensagem");
  const std::tm now = LocalTime(std::time(nullptr));
  EXPECT_GE(now.tm_hour, 0);
  EXPECT_LT(now.tm_hour, 24);
}

}  // namespace
}  // namespace vantiso
