// Permission bits, which Linux files have and Windows files do not (there the access list stays).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "shell/settings_edit.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

mode_t ModeOf(const std::string& APath) {
  struct stat info {};
  EXPECT_EQ(stat(APath.c_str(), &info), 0) << APath;
  return info.st_mode & 07777;
}

TEST(SettingsEditPosix, NewFileIs0600AndItsNewFolder0700) {
  TTempDir dir;
  WriteIniValue(dir.Native("cfg/vantiso/vantiso.ini"), "LOGS", "SENHA_HASH", "h");
  EXPECT_EQ(ModeOf(dir.Native("cfg/vantiso/vantiso.ini")), mode_t{0600});
  EXPECT_EQ(ModeOf(dir.Native("cfg/vantiso")), mode_t{0700});
}

TEST(SettingsEditPosix, ExistingFileAndFolderKeepTheirModes) {
  for (const mode_t mode : {mode_t{0640}, mode_t{0644}, mode_t{0600}}) {
    TTempDir dir;
    const std::string folder = dir.Folder("cfg");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const std::string file = dir.File("cfg/vantiso.ini", "[BANCO]\nSENHA=x\n");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    WriteIniValue(file, "LOGS", "SENHA_HASH", "h");
    EXPECT_EQ(ModeOf(file), mode) << std::oct << mode;
    EXPECT_EQ(ModeOf(folder), mode_t{0755});
  }
}

}  // namespace
}  // namespace vantiso
