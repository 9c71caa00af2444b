// What only Linux shows: the files' modes and a write that fails on an open file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/os/file_io.h"
#include "platform/os/log_file.h"
#include "platform/os/system.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

unsigned ModeOf(const std::string& APath) {
  struct stat status {};
  EXPECT_EQ(::stat(APath.c_str(), &status), 0) << APath;
  return status.st_mode & 0777;
}

std::string FileNameOn(std::chrono::system_clock::time_point ATime) {
  const std::tm day = LocalTime(std::chrono::system_clock::to_time_t(ATime));
  char name[64];
  std::strftime(name, sizeof(name), "vantiso-%Y-%m-%d.log", &day);
  return name;
}

TEST(LogFilePosix, FoldersAreMadeForTheOwnerAloneAndSoAreTheFiles) {
  TTempDir dir;
  // Folders missing on the way, as a first run under $XDG_STATE_HOME finds them.
  const std::string pasta = dir.Path() + "state/vantiso/";
  const auto now = std::chrono::system_clock::now();
  TLogFile log(
      pasta, [](const std::string&, bool) {}, [now] { return now; });
  log.Append("linha", false);
  EXPECT_EQ(ModeOf(dir.Path() + "state"), 0700u);
  EXPECT_EQ(ModeOf(pasta), 0700u);
  EXPECT_EQ(ModeOf(pasta + FileNameOn(now)), 0600u);
}

TEST(LogFilePosix, AWriteThatFailsIsReportedOnceAndTheDayIsSkipped) {
  TTempDir dir;
  const auto now = std::chrono::system_clock::now();
  const std::string nome = FileNameOn(now);
  // The day's file opens, and every write to it fails (no space left on the device).
  ASSERT_EQ(::symlink("/dev/full", (dir.Path() + nome).c_str()), 0);
  testing::TLogCapture falhas;
  TLogFile log(dir.Path(), falhas.Proc(), [now] { return now; });
  for (int i = 0; i < 3; ++i) log.Append("linha", false);
  ASSERT_EQ(falhas.Lines().size(), 1u);
  EXPECT_TRUE(falhas.Lines()[0].IsError);
  EXPECT_NE(falhas.Lines()[0].Msg.find(nome), std::string::npos) << falhas.Lines()[0].Msg;
}

}  // namespace
}  // namespace vantiso
