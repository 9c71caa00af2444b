// TFormServidor is the program's only window and the owner of the service object: a status
// panel, three buttons, a password-protected log view and a tray icon with its menu. It lives in
// the tray (created hidden, or shown where the desktop has no tray); only the tray menu's "Sair"
// closes it. Everything here runs on the
// user-interface thread, except RegistrarLog, which the service calls from any thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/firebird_server.h"
#include "service/server_options.h"
#include "shell/log_feed.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vantiso {

// The program's own picture, for the window and the tray icon.
QIcon IconeVantiso();

// The tray program's application set-up, before any window: the name "Vantiso" (the caption of
// its message boxes), its picture, and no quitting when a message box closes while the window
// sits in the tray. It sets no display name: Qt would append one to every caption the desktop
// shows ("Vantiso v1.0.0 - Brivanta — Vantiso").
void PrepararAplicacao();

// The round status light: a filled circle with a silver outline.
class TShapeStatus : public QWidget {
 public:
  explicit TShapeStatus(QWidget* AParent);
  QColor Fill() const { return FFill; }
  void SetFill(const QColor& AFill);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QColor FFill{255, 0, 0};
};

// What the window asks of the desktop and how it builds its service. The defaults do the real
// thing; tests put recorders in their place.
struct TFormServidorHooks {
  // The log-view password dialog: the typed text after "OK", nothing after any other way out.
  std::function<std::optional<QString>()> AskPassword;
  // A message box with one OK button, no icon and the caption "Vantiso".
  std::function<void(const QString& AText)> ShowMessage;
  // The application's report of a failure that ended an action (a restart that threw).
  std::function<void(const QString& AText)> ReportFailure;
  // A balloon on the tray icon.
  std::function<void(QSystemTrayIcon& ATray, const QString& ATitle, const QString& AText,
                     QSystemTrayIcon::MessageIcon AKind, int ATimeoutMs)>
      ShowBalloon;
  // Opens an address in the user's default browser; the outcome is not examined.
  std::function<void(const QUrl& AUrl)> OpenUrl;
  // Whether the desktop shows tray icons, asked once at start-up.
  // Default: QSystemTrayIcon::isSystemTrayAvailable.
  std::function<bool()> TrayAvailable;
  std::function<std::unique_ptr<TFirebirdServer>(TServidorLogProc ALogProc,
                                                 const TServerOptions& AOptions)>
      CreateServer;

  static TFormServidorHooks Defaults();
};

class TFormServidor : public QWidget {
  Q_OBJECT

 public:
  // Runs the whole start-up: banner, auto-start entry, tray icon (or the window, without a
  // tray), service object created and started, timer on. AOptions go to every service object the
  // window creates (tests give a free port, a temporary data root and settings file); its
  // SettingsFile, when empty, means the user's settings file.
  explicit TFormServidor(TServerOptions AOptions = {},
                         TFormServidorHooks AHooks = TFormServidorHooks::Defaults());
  // Timer off, service object destroyed, pending list freed, in this order.
  ~TFormServidor() override;

  // The log feed's receiver, bound as the service object's log callback; safe from any thread.
  void RegistrarLog(const std::string& AMsg, bool AIsError);
  void AdicionarLog(const std::string& AMsg) { RegistrarLog(AMsg, false); }

  // Event handlers, wired to the components below.
  void TrayIconDblClick() { RestaurarDaTray(); }
  void MenuAbrirClick() { RestaurarDaTray(); }
  void MenuAbrirSiteClick() { AbrirSite(); }
  void MenuReiniciarClick();
  void MenuLogsClick();
  void MenuSairClick();
  void BtnReiniciarClick() { MenuReiniciarClick(); }
  void BtnAbrirSiteClick() { AbrirSite(); }
  void BtnMinimizarClick() { MinimizarParaTray(); }
  void TimerLogTimer();

  // State, for the status panel's readers.
  TFirebirdServer* Servidor() const { return FServidor.get(); }
  const QString& UltimoHint() const { return FUltimoHint; }
  bool FecharParaTray() const { return FFecharParaTray; }

  // Components, owned by the window (the menu by the window too).
  QWidget* PanelTopo = nullptr;
  TShapeStatus* ShapeStatus = nullptr;
  QLabel* LabelStatus = nullptr;
  QLabel* LabelDetalhe = nullptr;
  QWidget* PanelBotoes = nullptr;
  QPushButton* BtnReiniciar = nullptr;
  QPushButton* BtnAbrirSite = nullptr;
  QPushButton* BtnMinimizar = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* PopupTray = nullptr;
  QAction* MenuAbrir = nullptr;
  QAction* MenuAbrirSite = nullptr;
  QAction* MenuReiniciar = nullptr;
  QAction* MenuLogs = nullptr;
  QAction* MenuSair = nullptr;
  QTimer* TimerLog = nullptr;

 protected:
  // FormCloseQuery: while FFecharParaTray, every close attempt only hides the window.
  void closeEvent(QCloseEvent* AEvent) override;
  // AppMinimize: the minimise button sends the window to the tray.
  void changeEvent(QEvent* AEvent) override;
  // The first show centres the window again, and so does the first move that reveals the frame
  // the desktop put around it (an X window manager adds it only after the window is mapped).
  void showEvent(QShowEvent* AEvent) override;
  void moveEvent(QMoveEvent* AEvent) override;

 private:
  // Builds the components in this order; the tab order and the signal connections need them all.
  void CriarComponentes();
  void ConfigurarJanela();
  void CriarPainelTopo();  // the status light, the status line and the counters
  void CriarPainelBotoes();
  void CriarMemoLog();
  void CriarPopupTray();  // before the tray icon, which takes it as its context menu
  void CriarTrayIcon();
  void CriarTimerLog();
  void LigarEventos();
  bool GarantirAtalhoInicializacao();
  void CriarServidor();
  void IniciarServidor();
  void ReiniciarServidor();
  void AtualizarStatus();
  void AbrirSite();
  void MostrarLog(bool AMostrar);
  // Places the window, frame included, in the middle of its screen's free area.
  void Centralizar();
  // Moves the window up as far as needed for it to end above the bottom of the screen.
  void ManterNaTela();
  void MostrarBalao(const QString& ATexto, QSystemTrayIcon::MessageIcon ATipo);
  void MinimizarParaTray();
  void RestaurarDaTray();
  bool PedirSenhaLogs();
  std::string SettingsFile() const;

  const TServerOptions FOptions;
  const TFormServidorHooks FHooks;

  // Created first and freed last: the service object logs into it from its connection threads,
  // which read this pointer without a lock.
  std::unique_ptr<TLogPendente> FLogPendente;
  std::unique_ptr<TFirebirdServer> FServidor;  // empty between the two halves of a restart
  bool FFecharParaTray = true;
  QString FUltimoHint;  // the tray hint last handed to the tray icon
  bool FJaMostrada = false;
  bool FCentradaComMoldura = false;
};

}  // namespace vantiso
