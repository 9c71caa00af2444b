// Renders the main window as a user sees it after unlocking the log view, into a PNG, with a
// temporary data root, settings file and autostart folder. For the documentation:
//   vantiso_window_snapshot OUT.png   (under a display, e.g. xvfb-run)
#include <QApplication>
#include <QDir>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "shell/form_servidor.h"
#include "shell/password_hash.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QApplication::setApplicationName(QStringLiteral("Vantiso"));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(vantiso::IconeVantiso());

  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("ZKR"));
  for (const char* name : {"HOST", "HOST_FILIAL"}) {
    QDir().mkpath(root + "/" + name);
    std::ofstream((root + "/" + name + "/HOST.FDB").toStdString()) << "";
  }
  vantiso::TServerOptions options;
  options.Port = 0;
  options.DataRoot = root.toStdString() + "/";
  options.ProgramFolder = dir.path().toStdString() + "/";
  options.SettingsFile = dir.filePath(QStringLiteral("vantiso.ini")).toStdString();
  std::ofstream(options.SettingsFile)
      << "[LOGS]\nSENHA_HASH=" << vantiso::HashPassword("x", 1000) << "\n";
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());

  vantiso::TFormServidorHooks hooks = vantiso::TFormServidorHooks::Defaults();
  hooks.AskPassword = [] { return std::optional<QString>(QStringLiteral("x")); };
  hooks.ShowBalloon = [](QSystemTrayIcon&, const QString&, const QString&,
                         QSystemTrayIcon::MessageIcon, int) {};
  hooks.OpenUrl = [](const QUrl&) {};
  vantiso::TFormServidor form(options, hooks);

  QTimer::singleShot(300, &form, [&form] {
    for (int i = 0; i < 3; ++i) {
      QTcpSocket socket;
      socket.connectToHost(QStringLiteral("127.0.0.1"), form.Servidor()->BoundPort());
      if (!socket.waitForConnected(2000)) break;
      socket.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
      socket.waitForBytesWritten(2000);
      while (socket.waitForReadyRead(2000)) socket.readAll();
    }
    form.MenuLogs->trigger();
  });
  int status = 1;
  QTimer::singleShot(1500, &form, [&form, &out, &status] {
    status = form.grab().save(out) ? 0 : 1;
    QCoreApplication::quit();
  });
  QApplication::exec();
  return status;
}
