#include "shell/autostart.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace vantiso {
namespace {

std::string ReadAll(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

class TAutostartTest : public QObject {
  Q_OBJECT

 private slots:
  void createdOnceThenFound() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("config/autostart/Vantiso.desktop").toStdString();
    std::vector<std::string> log;
    auto addLog = [&log](const std::string& AMsg) { log.push_back(AMsg); };

    QVERIFY(GarantirAtalhoInicializacao(path, "/opt/vantiso/bin/vantiso", addLog));
    QCOMPARE(ReadAll(path), std::string("[Desktop Entry]\nType=Application\nName=Vantiso\n"
                                        "Comment=Vantiso\nExec=/opt/vantiso/bin/vantiso\n"
                                        "Path=/opt/vantiso/bin/\n"));

    // The program moved: the entry found stays as it is.
    QVERIFY(!GarantirAtalhoInicializacao(path, "/elsewhere/vantiso", addLog));
    QCOMPARE(log, (std::vector<std::string>{"Atalho criado para inicialização automática",
                                            "Atalho de inicialização já existe"}));
    QVERIFY(ReadAll(path).find("/opt/vantiso/bin/vantiso") != std::string::npos);
  }

  void anyFileOfThatNameCounts() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("Vantiso.desktop").toStdString();
    std::ofstream(path) << "not a desktop entry";
    std::vector<std::string> log;
    QVERIFY(!GarantirAtalhoInicializacao(path, "/x/vantiso",
                                         [&log](const std::string& AMsg) { log.push_back(AMsg); }));
    QCOMPARE(log, std::vector<std::string>{"Atalho de inicialização já existe"});
    QCOMPARE(ReadAll(path), std::string("not a desktop entry"));
  }

  void failureIsLoggedAndGoesNoFurther() {
    QTemporaryDir dir;
    std::ofstream(dir.filePath("file").toStdString()) << "x";
    // Tests run as root, who may write anywhere: a folder below a regular file cannot exist.
    const std::string path = dir.filePath("file/autostart/Vantiso.desktop").toStdString();
    std::vector<std::string> log;
    QVERIFY(!GarantirAtalhoInicializacao(path, "/x/vantiso",
                                         [&log](const std::string& AMsg) { log.push_back(AMsg); }));
    QCOMPARE(log.size(), std::size_t{1});
    const std::string prefix = "Erro ao criar atalho de inicialização: ";
    QVERIFY2(log[0].rfind(prefix, 0) == 0 && log[0].size() > prefix.size(), log[0].c_str());
    QVERIFY_THROWS_EXCEPTION(TFailure, CriarAtalho(path, "/x/vantiso", "/x/", "Vantiso"));
  }

  void execIsQuotedWhenThePathNeedsIt_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "/usr/bin/vantiso"
                           << "Exec=/usr/bin/vantiso"
                           << "Path=/usr/bin/";
    QTest::newRow("blank") << "/home/ana/Meus Programas/vantiso"
                           << "Exec=\"/home/ana/Meus Programas/vantiso\""
                           << "Path=/home/ana/Meus Programas/";
    QTest::newRow("percent") << "/opt/100%/vantiso"
                             << "Exec=/opt/100%%/vantiso"
                             << "Path=/opt/100%/";
    QTest::newRow("dollar_and_backslash") << "/opt/a$b\\c/vantiso"
                                          << "Exec=\"/opt/a\\\\$b\\\\\\\\c/vantiso\""
                                          << "Path=/opt/a$b\\\\c/";
  }

  void execIsQuotedWhenThePathNeedsIt() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const std::string path = dir.filePath("Vantiso.desktop").toStdString();
    QVERIFY(GarantirAtalhoInicializacao(path, program.toStdString(), [](const std::string&) {}));
    const QStringList lines = QString::fromStdString(ReadAll(path)).split('\n');
    QVERIFY2(lines.contains(exec), qPrintable(lines.join('|')));
    QVERIFY2(lines.contains(folder), qPrintable(lines.join('|')));
  }

  void locationFollowsXdgConfigHome() {
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", "/cfg");
    QCOMPARE(AutostartEntryPath(), std::string("/cfg/autostart/Vantiso.desktop"));
    qputenv("XDG_CONFIG_HOME", "");
    qputenv("HOME", "/home/ana");
    QCOMPARE(AutostartEntryPath(), std::string("/home/ana/.config/autostart/Vantiso.desktop"));
    qputenv("XDG_CONFIG_HOME", savedConfig);
    qputenv("HOME", savedHome);
  }
};

}  // namespace vantiso

QTEST_APPLESS_MAIN(vantiso::TAutostartTest)
#include "autostart_test.moc"
