// The browser the tray program starts holds none of its descriptors: a stand-in opener writes
// down the descriptors it was given.
#include "shell/qt/browser_launch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "platform/os/unique_fd.h"

namespace vantiso {

class TBrowserLaunchTest : public QObject {
  Q_OBJECT

 private slots:
  void theOpenerInheritsOnlyTheStandardDescriptors() {
    QTemporaryDir dir;
    const QString opener = dir.filePath(QStringLiteral("navegador"));
    const QString report = dir.filePath(QStringLiteral("relatorio"));
    {
      std::ofstream script(opener.toStdString());
      // Lists what its own process holds, then its argument; the report appears whole by rename.
      script << "#!/bin/sh\n"
             << "{ for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done;"
             << " echo \"arg $1\"; } > '" << report.toStdString() << ".tmp'\n"
             << "mv '" << report.toStdString() << ".tmp' '" << report.toStdString() << "'\n";
    }
    QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // Made the way the client library makes its own: without close-on-exec.
    TUniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    QVERIFY(socket.Valid());
    TUniqueFd file(::open("/dev/null", O_RDONLY));
    QVERIFY(file.Valid());

    const std::string address = "https://portal.example/relatorios?a=1&b='x' $(touch y)";
    QVERIFY(AbrirNoNavegador(address, opener.toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);

    QFile in(report);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    bool sawArgument = false;
    for (const QString& line : lines) {
      if (line.startsWith(QStringLiteral("arg "))) {
        QCOMPARE(line.mid(4).toStdString(), address);  // one argument, taken as it is
        sawArgument = true;
        continue;
      }
      // Above standard error only what the script's own shell opened (its pipes, its script).
      QVERIFY2(!line.contains(QStringLiteral("socket:")), qPrintable(line));
      if (line.section(' ', 0, 0).toInt() > 2) {
        QVERIFY2(!line.endsWith(QStringLiteral(" /dev/null")), qPrintable(line));
      }
    }
    QVERIFY(sawArgument);
    QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("y"))));
  }

  void aMissingOpenerIsNoCrash() {
    // The shell starts in the background what it cannot find; the outcome is not examined.
    AbrirNoNavegador("https://portal.example/", "/nonexistent/opener");
  }
};

}  // namespace vantiso

QTEST_APPLESS_MAIN(vantiso::TBrowserLaunchTest)
#include "browser_launch_test.moc"
