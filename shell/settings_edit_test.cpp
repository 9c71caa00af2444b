#include "shell/settings_edit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/path.h"
#include "platform/os/settings_privacy.h"
#include "platform/os/system.h"
#include "settings/settings.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using testing::TTempDir;

std::string ReadAll(const std::string& APath) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(APath, text)) << APath;
  return text;
}

std::vector<std::string> NamesIn(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(AFolder))) {
    names.push_back(Utf8FromPath(entry.path().filename()));
  }
  return names;
}

TEST(SettingsEdit, NewFileAndFoldersAreCreatedForTheOwnerAlone) {
  TTempDir dir;
  // Two missing folder levels, and names outside ASCII as a Windows profile may have them.
  const std::string folder = dir.Native("Configurações/vantiso");
  const std::string file = folder + kPathSeparator + "vantiso-ção.ini";
  WriteIniValue(file, "LOGS", "SENHA_HASH", "pbkdf2-sha256$1$a$b");
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_EQ(ReadAll(file), "[LOGS]\nSENHA_HASH=pbkdf2-sha256$1$a$b\n");
  EXPECT_EQ(LoadSettings(file).LogPasswordHash, "pbkdf2-sha256$1$a$b");
  // The same file holds the database password.
  EXPECT_FALSE(IsReadableByOthers(file));
}

TEST(SettingsEdit, ExistingFileKeepsEveryOtherLine) {
  TTempDir dir;
  const std::string file = dir.File(
      "vantiso.ini",
      "; escrito à mão\n[SERVICO]\nENDERECO_PORTAL=https://portal\n[BANCO]\nSENHA=s3gr3d0\n");
  WriteIniValue(file, "LOGS", "SENHA_HASH", "h1");
  WriteIniValue(file, "LOGS", "SENHA_HASH", "h2");
  EXPECT_EQ(ReadAll(file),
            "; escrito à mão\n[SERVICO]\nENDERECO_PORTAL=https://portal\n[BANCO]\nSENHA=s3gr3d0\n"
            "[LOGS]\nSENHA_HASH=h2\n");
  const TSettings settings = LoadSettings(file);
  EXPECT_EQ(settings.LogPasswordHash, "h2");
  EXPECT_EQ(settings.DbPassword, "s3gr3d0");
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"vantiso.ini"})
      << "a temporary file was left behind";
}

TEST(SettingsEdit, APathThatCannotHoldTheFileIsAFailure) {
  TTempDir dir;
  const std::string plain = dir.File("plain", "x");
  const std::string folder = dir.Folder("pasta");
  const struct {
    const char* Name;
    std::string File;
  } kCases[] = {
      // Tests may run as root, who may write anywhere: a folder below a regular file cannot exist.
      {"folder_below_a_file", plain + kPathSeparator + "vantiso.ini"},
      {"folders_below_a_file", plain + kPathSeparator + "a" + kPathSeparator + "vantiso.ini"},
      {"a_folder_in_its_place", folder.substr(0, folder.size() - 1)},
  };
  for (const auto& row : kCases) {
    EXPECT_THROW(WriteIniValue(row.File, "LOGS", "SENHA_HASH", "h"), TFailure) << row.Name;
  }
  EXPECT_EQ(ReadAll(plain), "x");
  EXPECT_TRUE(FolderExists(folder));
  EXPECT_TRUE(NamesIn(folder).empty());
}

}  // namespace
}  // namespace vantiso
