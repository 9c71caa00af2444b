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
  void withIniValue_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty_file") << ""
                                << "[LOGS]\nSENHA_HASH=h\n";
    QTest::newRow("other_sections_kept")
        << "; comentario\n[SERVICO]\nENDERECO_PORTAL = https://x\n"
        << "; comentario\n[SERVICO]\nENDERECO_PORTAL = https://x\n[LOGS]\nSENHA_HASH=h\n";
    QTest::newRow("no_final_break") << "[BANCO]\nSENHA=1"
                                    << "[BANCO]\nSENHA=1\n[LOGS]\nSENHA_HASH=h\n";
    QTest::newRow("key_replaced_in_place")
        << "[logs]\n  senha_hash = old  \nOUTRA=1\n[BANCO]\nSENHA=x\n"
        << "[logs]\nSENHA_HASH=h\nOUTRA=1\n[BANCO]\nSENHA=x\n";
    QTest::newRow("key_added_after_last_entry")
        << "[ LOGS ]\nOUTRA=1\n\n[BANCO]\nSENHA=x\n"
        << "[ LOGS ]\nOUTRA=1\nSENHA_HASH=h\n\n[BANCO]\nSENHA=x\n";
    QTest::newRow("empty_section_at_end") << "[LOGS]"
                                          << "[LOGS]\nSENHA_HASH=h";
    QTest::newRow("commented_key_is_no_key") << "[LOGS]\n;SENHA_HASH=old\n"
                                             << "[LOGS]\nSENHA_HASH=h\n;SENHA_HASH=old\n";
    QTest::newRow("first_section_wins")
        << "[LOGS]\nA=1\n[X]\n[LOGS]\nSENHA_HASH=old\n"
        << "[LOGS]\nA=1\nSENHA_HASH=h\n[X]\n[LOGS]\nSENHA_HASH=old\n";
    QTest::newRow("first_key_wins") << "[LOGS]\nSENHA_HASH=a\nSENHA_HASH=b\n"
                                    << "[LOGS]\nSENHA_HASH=h\nSENHA_HASH=b\n";
    QTest::newRow("crlf_kept") << "[BANCO]\r\nSENHA=1\r\n"
                               << "[BANCO]\r\nSENHA=1\r\n[LOGS]\r\nSENHA_HASH=h\r\n";
    QTest::newRow("crlf_replaced") << "[LOGS]\r\nSENHA_HASH=a\r\n"
                                   << "[LOGS]\r\nSENHA_HASH=h\r\n";
    QTest::newRow("same_key_other_section_untouched")
        << "[BANCO]\nSENHA_HASH=a\n"
        << "[BANCO]\nSENHA_HASH=a\n[LOGS]\nSENHA_HASH=h\n";
  }

  void withIniValue() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(QString::fromStdString(WithIniValue(before.toStdString(), "LOGS", "SENHA_HASH", "h")),
             after);
  }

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
