// The companion command as its user meets it: a program reading the password from its input.
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <string>

#include "settings/settings.h"
#include "shell/password_hash.h"

namespace vantiso {
namespace {

// The outcome of one run: the exit code with the text of standard error, or -1 and "timed out"
// when the program did not finish.
struct TRun {
  int ExitCode;
  QString Errors;
};

TRun RunSenha(const QString& AConfigHome, const QByteArray& AInput) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Points the program's settings at the test's temporary directory, so the user's own file is
  // left alone; the rest of the environment is passed on unchanged.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), AConfigHome);
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VANTISO_SENHA_PROGRAM), QStringList{});
  process.write(AInput);
  // Gives the program an end of input. The rows with too few lines need it, since a read would
  // otherwise wait for more.
  process.closeWriteChannel();
  if (!process.waitForFinished(120000)) return {-1, QStringLiteral("timed out")};
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

class TSetPasswordTest : public QObject {
  Q_OBJECT

 private slots:
  void storesAHashThatTheWindowAccepts() {
    QTemporaryDir dir;
    const std::string file = dir.filePath("vantiso/vantiso.ini").toStdString();
    const TRun run = RunSenha(dir.path(), "Suporte#10\nSuporte#10\n");
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Errors));
    const std::string stored = LoadSettings(file).LogPasswordHash;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    QVERIFY(stored.rfind("pbkdf2-sha256$", 0) == 0);
    QVERIFY(VerifyPassword("Suporte#10", stored));
    // Differs from the stored password only in the case of its first letter.
    QVERIFY(!VerifyPassword("suporte#10", stored));
    struct stat info {};
    QCOMPARE(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    QCOMPARE(info.st_mode & 0777, mode_t{0600});
  }

  void otherSettingsAreKept() {
    QTemporaryDir dir;
    // Opening an ofstream does not create missing directories, so this one is made first.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("vantiso")));
    const std::string file = dir.filePath("vantiso/vantiso.ini").toStdString();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
    std::ofstream(file) << "[SERVICO]\nENDERECO_PORTAL=https://portal\n[LOGS]\nSENHA_HASH=old\n";
    QCOMPARE(RunSenha(dir.path(), "nova\nnova\n").ExitCode, 0);
    const TSettings settings = LoadSettings(file);
    QCOMPARE(settings.PortalAddress, std::string("https://portal"));
    QVERIFY(VerifyPassword("nova", settings.LogPasswordHash));
  }

  // Missing input counts as an empty line: with no first line the password is empty, and with
  // "abc" alone the repeat does not match.
  void refusals_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray("\n\n") << "A senha não pode ser vazia.";
    QTest::newRow("no_input") << QByteArray() << "A senha não pode ser vazia.";
    QTest::newRow("mismatch") << QByteArray("abc\nabd\n") << "As senhas não conferem.";
    QTest::newRow("second_missing") << QByteArray("abc\n") << "As senhas não conferem.";
  }

  void refusals() {
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const TRun run = RunSenha(dir.path(), input);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Errors.contains(message), qPrintable(run.Errors));
    // A refusal must leave no settings file behind, not even an empty one.
    QVERIFY(!QFile::exists(dir.filePath("vantiso/vantiso.ini")));
  }
};

}  // namespace vantiso

// No widgets are used here, so an application object without a display is enough.
QTEST_GUILESS_MAIN(vantiso::TSetPasswordTest)
#include "set_password_test.moc"
