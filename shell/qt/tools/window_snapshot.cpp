// Renders the main window as a user sees it after unlocking the log view, into a PNG, for the
// documentation. It runs the real service (port 8080, the databases under /srv/ZKR/, the user's
// settings file) and sends it what a portal page would: the status document, a query from the
// portal's domain and one from a foreign site.
//   vantiso_window_snapshot OUT.png PASSWORD   (under a display, e.g. xvfb-run; see
//   scripts/window-snapshot.sh, which prepares the settings in a temporary XDG_CONFIG_HOME)
#include <QApplication>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

#include "settings/settings.h"
#include "shell/qt/form_servidor.h"

namespace {

void Send(const QByteArray& ARequest) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), vantiso::kServicePort);
  if (!socket.waitForConnected(2000)) return;
  socket.write(ARequest);
  socket.waitForBytesWritten(2000);
  while (socket.waitForReadyRead(5000)) socket.readAll();
}

QByteArray Query(const QByteArray& AOrigin) {
  const QByteArray body =
      R"({"sql": "SELECT ID, DESCRICAO, PRECO FROM PRODUTOS", "database": "HOST"})";
  return "POST / HTTP/1.1\r\nHost: localhost:8080\r\nOrigin: " + AOrigin +
         "\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.png PASSWORD\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString password = QString::fromLocal8Bit(argv[2]);
  vantiso::PrepararAplicacao();
  const QByteArray domain =
      QByteArray::fromStdString(vantiso::LoadSettings(vantiso::SettingsFiles({})).AllowedDomain);

  // The desktop's side is left out: no balloons, no browser; the password as typed.
  vantiso::TDesktopQt desktop = vantiso::TDesktopQt::Defaults();
  desktop.AskPassword = [password] { return std::optional<QString>(password); };
  desktop.ShowBalloon = [](QSystemTrayIcon&, const QString&, const QString&,
                           QSystemTrayIcon::MessageIcon, int) {};
  desktop.OpenUrl = [](const QUrl&) {};
  vantiso::TFormServidor form(vantiso::AmbientePadrao(), desktop);

  QTimer::singleShot(300, &form, [&form, &domain] {
    Send("GET / HTTP/1.1\r\nHost: localhost:8080\r\n\r\n");
    Send(Query("https://relatorios." + domain));
    Send(Query("https://outro-site.example"));
    form.MenuLogs->trigger();
  });
  int status = 1;
  QTimer::singleShot(2000, &form, [&form, &out, &status] {
    status = form.grab().save(out) ? 0 : 1;
    QCoreApplication::quit();
  });
  QApplication::exec();
  return status;
}
