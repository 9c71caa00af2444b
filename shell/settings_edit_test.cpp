#include "shell/settings_edit.h"

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/failure.h"
#include "platform/os/settings.h"

namespace vantiso {
namespace {

std::string ReadAll(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& APath, const std::string& AText) {
  std::ofstream(APath, std::ios::binary) << AText;
}

mode_t ModeOf(const std::string& APath) {
  struct stat info {};
  stat(APath.c_str(), &info);
  return info.st_mode & 0777;
}

}  // namespace

class TSettingsEditTest : public QObject {
  Q_OBJECT

 private slots:
  void newFileAndFolderAreTheOwnersAlone() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("cfg/vantiso/vantiso.ini").toStdString();
    WriteIniValue(file, "LOGS", "SENHA_HASH", "pbkdf2-sha256$1$a$b");
    QCOMPARE(ModeOf(file), mode_t{0600});
    QCOMPARE(ModeOf(dir.filePath("cfg/vantiso").toStdString()), mode_t{0700});
    QCOMPARE(LoadSettings(file).LogPasswordHash, std::string("pbkdf2-sha256$1$a$b"));
  }

  void existingFileKeepsItsLinesAndMode() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("vantiso.ini").toStdString();
    WriteAll(file, "[SERVICO]\nENDERECO_PORTAL=https://portal\n[BANCO]\nSENHA=s3gr3d0\n");
    chmod(file.c_str(), 0640);
    WriteIniValue(file, "LOGS", "SENHA_HASH", "h1");
    WriteIniValue(file, "LOGS", "SENHA_HASH", "h2");
    QCOMPARE(ReadAll(file), std::string("[SERVICO]\nENDERECO_PORTAL=https://portal\n[BANCO]\n"
                                        "SENHA=s3gr3d0\n[LOGS]\nSENHA_HASH=h2\n"));
    QCOMPARE(ModeOf(file), mode_t{0640});
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"vantiso.ini"});
  }

  void unwritableFolderIsAFailure() {
    QTemporaryDir dir;
    WriteAll(dir.filePath("plain").toStdString(), "x");
    // Tests run as root, who may write anywhere; a folder below a regular file cannot exist.
    QVERIFY_THROWS_EXCEPTION(
        TFailure,
        WriteIniValue(dir.filePath("plain/vantiso.ini").toStdString(), "LOGS", "SENHA_HASH", "h"));
  }
};

}  // namespace vantiso

QTEST_APPLESS_MAIN(vantiso::TSettingsEditTest)
#include "settings_edit_test.moc"
