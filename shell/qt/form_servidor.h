// TFormServidor is the Qt drawing of the program's only window: a status panel, three buttons, a
// password-protected log view and a tray icon with its menu. What the window does is the window
// model's (shell/window_model.h), which owns the service object; this class builds the widgets,
// draws what the model asks and connects the user's input straight to the model's handlers.
// Everything here runs on the user-interface thread, except a restart's slow half (RunAside) and
// the model's RegistrarLog, which the service calls from any thread.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/aside_work.h"
#include "shell/qt/log_view.h"
#include "shell/window_model.h"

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
  QColor FFill{janela::kVermelho.R, janela::kVermelho.G, janela::kVermelho.B};
};

// What the window shows outside itself: the password dialog, message boxes, tray balloons and the
// browser. The defaults show the real ones; tests put recorders in their place.
struct TDesktopQt {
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

  static TDesktopQt Defaults();
};

// The machine's environment for the window (TWindowEnvironment::Defaults), with whether this
// desktop shows tray icons.
TWindowEnvironment AmbientePadrao();

class TFormServidor : public QWidget, private TWindowFront {
  Q_OBJECT

 public:
  // Runs the whole start-up: banner, auto-start entry, tray icon (or the window, without a
  // tray), service object created and started, timer on.
  explicit TFormServidor(TWindowEnvironment AEnvironment,
                         TDesktopQt ADesktop = TDesktopQt::Defaults());
  // Waits for a restart still under way, then timer off, service object destroyed, pending list
  // freed, in this order.
  ~TFormServidor() override;

  // What the window does; the components' signals go straight to its handlers.
  TWindowModel& Modelo() { return FModelo; }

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
  // Places the window, frame included, in the middle of its screen's free area.
  void Centralizar();
  // Moves the window up as far as needed for it to end above the bottom of the screen.
  void ManterNaTela();

  // The drawing the model asks for.
  void ShowStatus(const TStatusPanel& APanel) override;
  void SetTrayHint(const std::string& AHint) override;
  void SetTrayIconVisible(bool AVisible) override;
  void ShowBalloon(const std::string& ATitle, const std::string& AText, TBalloonKind AKind,
                   int ATimeoutMs) override;
  void HideWindow() override;
  void RestoreWindow() override;
  void SetLogViewVisible(bool AVisible) override;
  TLogView& LogView() override { return *FLogView; }
  void SetBusyCursor(bool ABusy) override;
  void StartTimer() override;
  void StopTimer() override;
  std::optional<std::string> AskPassword() override;
  void ShowMessage(const std::string& AText) override;
  void ReportFailure(const std::string& AText) override;
  void OpenUrl(const std::string& AAddress) override;
  void EndProgram() override;
  // The restart's slow half runs on a thread of its own; its done half comes back to this thread
  // as a queued call to the window, which a destroyed window never receives.
  void RunAside(std::function<void()> AWork, std::function<void()> ADone) override;
  // The queued call: the done halves of the jobs that have ended. Called by name, so the job's
  // thread hands Qt no object of its own making; what it hands over goes through FTerminados.
  Q_INVOKABLE void ConcluirTerminados();

  const TDesktopQt FDesktop;
  std::mutex FTerminadosLock;
  std::vector<std::uint64_t> FTerminados;  // jobs whose slow half has ended, oldest first
  TAsideWork FAparte;
  std::unique_ptr<TLogViewQt> FLogView;
  bool FJaMostrada = false;
  bool FCentradaComMoldura = false;
  // Last: its destructor stops the service while the widgets still exist.
  TWindowModel FModelo;
};

}  // namespace vantiso
