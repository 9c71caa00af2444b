// The captions the desktop shows, read back from the X server: Qt may add to a caption on its way
// to the window manager (the application's display name), so windowTitle() alone cannot tell.
// Run under Xvfb (ctest does so with xvfb-run); elsewhere only windowTitle() is checked.
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "shell/qt/form_servidor.h"
#include "shell/qt/password_dialog.h"

namespace vantiso {
namespace {

// The caption as the X server holds it for the window manager; empty without X or xprop.
QString CaptionOnTheServer(const QWidget& AWindow) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  QProcess xprop;
  xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(AWindow.winId()),
                                        QStringLiteral("_NET_WM_NAME")});
  if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0) return {};
  // _NET_WM_NAME(UTF8_STRING) = "Vantiso v1.0.0 - Brivanta"
  const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype start = line.indexOf(QLatin1String("= \""));
  if (start < 0 || !line.endsWith(QLatin1Char('"'))) return {};
  return line.mid(start + 3, line.size() - start - 4);
}

bool OnX() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  return !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty();
}

}  // namespace

class TWindowCaptionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    PrepararAplicacao();
    if (!OnX()) qWarning("no X server with xprop: only windowTitle() is checked");
  }

  void mainWindowCaptionIsExact() {
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    TWindowEnvironment environment = AmbientePadrao();
    TServerOptions& options = environment.Options;
    options.Port = 0;
    options.DataRoot = dir.filePath(QStringLiteral("ZKR/")).toStdString();
    options.RootFallbackFile = dir.filePath(QStringLiteral("none/HOST.FDB")).toStdString();
    options.ProgramFolder = dir.path().toStdString() + "/";
    options.SettingsFile = dir.filePath(QStringLiteral("vantiso.ini")).toStdString();
    environment.TrayAvailable = false;  // the window shows at once
    TDesktopQt desktop = TDesktopQt::Defaults();
    desktop.ShowBalloon = [](QSystemTrayIcon&, const QString&, const QString&,
                             QSystemTrayIcon::MessageIcon, int) {};
    TFormServidor form(environment, desktop);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Vantiso v1.0.0 - Brivanta"));
    if (OnX()) QCOMPARE(CaptionOnTheServer(form), QStringLiteral("Vantiso v1.0.0 - Brivanta"));
  }

  void passwordDialogCaptionIsExact() {
    QString title;
    QString onServer;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (QTest::qWaitForWindowExposed(dialog)) {
        title = dialog->windowTitle();
        onServer = CaptionOnTheServer(*dialog);
      }
      dialog->reject();
    });
    ExibirDialogoSenha();
    QCOMPARE(title, QStringLiteral("Acesso aos Logs"));
    if (OnX()) QCOMPARE(onServer, QStringLiteral("Acesso aos Logs"));
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TWindowCaptionTest)
#include "window_caption_test.moc"
