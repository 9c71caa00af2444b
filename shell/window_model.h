// TWindowModel is what the program's only window does, written once for every toolkit: the
// start-up and tear-down, the status panel and tray hint, the balloons, the restart, the tray
// menu's and the buttons' actions, the log view's password and the three window states. It owns
// the service object and the pending log list. A front (Qt on Linux, Win32 on Windows) builds the
// components, forwards input to the handlers below and draws what the model asks through
// TWindowFront. Everything runs on the user-interface thread, except RegistrarLog, which the
// service calls from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/log_file.h"
#include "service/firebird_server.h"
#include "service/server_options.h"
#include "shell/log_feed.h"

namespace vantiso {

struct TRgb {
  std::uint8_t R = 0, G = 0, B = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// The window's fixed texts, sizes and colours, for both fronts.
namespace janela {
inline constexpr const char* kTitulo = "Vantiso";  // application title, balloon and box caption
inline constexpr const char* kIniciando = "Iniciando...";
inline constexpr const char* kBtnReiniciar = "Reiniciar servidor";
inline constexpr const char* kBtnAbrirSite = "Abrir Lumendar";
inline constexpr const char* kBtnMinimizar = "Minimizar para bandeja";
inline constexpr const char* kMenuAbrir = "Abrir";
inline constexpr const char* kMenuAbrirSite = "Abrir Lumendar";
inline constexpr const char* kMenuReiniciar = "Reiniciar servidor";
inline constexpr const char* kMenuLogs = "Ver logs...";
inline constexpr const char* kMenuSair = "Sair";
inline constexpr const char* kHintInicial = "Vantiso";
inline constexpr const char* kHintIniciando = "Vantiso - Iniciando...";
inline constexpr const char* kHintOnline = "Vantiso - Online";
inline constexpr const char* kHintParado = "Vantiso - Parado";
inline constexpr const char* kParado = "Parado";  // LabelStatus while no service runs
inline constexpr const char* kNaoEmExecucao = "Servidor não está em execução";
inline constexpr const char* kDialogoSenha = "Acesso aos Logs";
inline constexpr const char* kDigiteSenha = "Digite a senha:";
inline constexpr const char* kOk = "OK";
inline constexpr const char* kCancelar = "Cancelar";
inline constexpr const char* kSenhaIncorreta = "Senha incorreta!";
inline constexpr const char* kJaEmExecucao =
    "O Vantiso já está em execução.\r\n"
    "Procure o ícone na bandeja do sistema (ao lado do relógio).";

// Pixels at 96 dots per inch; each toolkit scales them to the screen.
inline constexpr int kLargura = 640;
inline constexpr int kAlturaComLog = 460;
inline constexpr int kAlturaPaineis = 112;  // the two panels, the height without the log
inline constexpr int kIntervaloTimerMs = 250;
inline constexpr int kTempoBalaoMs = 10000;

inline constexpr TRgb kBranco{255, 255, 255};
inline constexpr TRgb kVerde{0, 128, 0};
inline constexpr TRgb kVermelho{255, 0, 0};
inline constexpr TRgb kCinza{128, 128, 128};  // LabelStatus before the first refresh
inline constexpr TRgb kPrata{192, 192, 192};  // ShapeStatus' outline
inline constexpr TRgb kFundoLog{32, 32, 32};
inline constexpr TRgb kTextoLog{128, 255, 128};

// "Vantiso v1.0.0 - Brivanta": the window's caption.
std::string LegendaJanela();
// "=== VANTISO v1.0.0 ===": the first line of every run's log.
std::string LinhaBanner();
// "Configurações com 2 avisos: valores ignorados ou trocados (veja o log)": the status detail of
// a running service whose settings have warnings (TSettings::Warnings), in place of the counters.
std::string AvisosConfiguracoes(std::size_t AQuantos);
}  // namespace janela

enum class TBalloonKind { Information, Error };

// The status panel as a status refresh decides it; the front sets every part at each refresh.
struct TStatusPanel {
  TRgb Luz;             // ShapeStatus' fill
  std::string Status;   // LabelStatus
  TRgb CorStatus;       // LabelStatus' colour
  std::string Detalhe;  // LabelDetalhe
  friend bool operator==(const TStatusPanel&, const TStatusPanel&) = default;
};

// What the model asks of a toolkit. Called on the user-interface thread only.
class TWindowFront {
 public:
  virtual ~TWindowFront() = default;

  virtual void ShowStatus(const TStatusPanel& APanel) = 0;
  virtual void SetTrayHint(const std::string& AHint) = 0;
  virtual void SetTrayIconVisible(bool AVisible) = 0;
  // Only while the icon is shown (the model shows it first).
  virtual void ShowBalloon(const std::string& ATitle, const std::string& AText, TBalloonKind AKind,
                           int ATimeoutMs) = 0;
  virtual void HideWindow() = 0;
  // Shows the window in its normal state (not minimised), brings it to the front and makes it the
  // foreground window.
  virtual void RestoreWindow() = 0;
  // The log view's visibility and the client height that goes with it (kAlturaComLog shown,
  // kAlturaPaineis hidden); when shown, the caret at the end of the log, in view.
  virtual void SetLogViewVisible(bool AVisible) = 0;
  virtual TLogView& LogView() = 0;
  virtual void SetBusyCursor(bool ABusy) = 0;
  virtual void StartTimer() = 0;  // TimerLog, every kIntervaloTimerMs
  virtual void StopTimer() = 0;
  // The password dialog, modal: the typed text (UTF-8) after "OK", possibly empty; nothing after
  // any other way out.
  virtual std::optional<std::string> AskPassword() = 0;
  // A message box with one OK button, no icon and the caption "Vantiso".
  virtual void ShowMessage(const std::string& AText) = 0;
  // The application's report of a failure that ended an action (a restart that threw).
  virtual void ReportFailure(const std::string& AText) = 0;
  // Opens an address in the user's default browser; the outcome is not examined.
  virtual void OpenUrl(const std::string& AAddress) = 0;
  // "Sair" has allowed the close: the front closes the window and ends the message loop.
  virtual void EndProgram() = 0;
  // Runs AWork (which may wait on the network or a database) and then ADone on the user-interface
  // thread. A front may do both at once, in order; one that keeps its user-interface thread free
  // runs AWork on a thread of its own. If the front goes away first, it waits for AWork and never
  // calls ADone.
  virtual void RunAside(std::function<void()> AWork, std::function<void()> ADone) = 0;
};

// What the model needs of the machine; the defaults read the real one, tests put their own.
struct TWindowEnvironment {
  // Given to every service object (tests: a free port, a temporary data root and settings file).
  // An empty SettingsFile means the machine's settings files and then the user's own.
  // Options.Clock also stamps the lines of the log file.
  TServerOptions Options;
  std::function<std::unique_ptr<TFirebirdServer>(TServidorLogProc ALogProc,
                                                 const TServerOptions& AOptions)>
      CreateServer;
  // Where the log files go when [LOGS] ARQUIVO is on. Empty: DefaultLogFolder().
  std::string LogFolder;
  std::string AutostartPath;  // where the auto-start shortcut lies
  // Where a per-machine install puts the shortcut for every user; empty: none looked for.
  std::string MachineAutostartPath;
  std::string ExecutablePath;  // its target
  std::string ComputerName;
  // Whether the desktop shows tray icons; without one the window shows at start (else it could
  // never be reached).
  bool TrayAvailable = true;

  static TWindowEnvironment Defaults();
};

class TWindowModel {
 public:
  enum class TEstado { NaBandeja, Restaurada, RestauradaComLog };

  TWindowModel(TWindowFront& AFront, TWindowEnvironment AEnvironment);
  // Runs FormDestroy when the front has not.
  ~TWindowModel();
  TWindowModel(const TWindowModel&) = delete;
  TWindowModel& operator=(const TWindowModel&) = delete;

  // The start-up sequence, once the front's components exist: banner, auto-start shortcut, tray
  // icon, service object created and started, the portal on a first run, timer on.
  void FormCreate();
  // Timer off, service object destroyed, log file closed, pending list freed, in this order. Runs
  // once.
  void FormDestroy();

  // The log feed's receiver, bound as the service object's log callback; safe from any thread.
  // With [LOGS] ARQUIVO on, the line goes to the log file as well.
  void RegistrarLog(const std::string& AMsg, bool AIsError);
  void AdicionarLog(const std::string& AMsg) { RegistrarLog(AMsg, false); }

  // Event handlers.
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
  // Every attempt to close the window: true allows it (only after "Sair"); otherwise the window
  // goes to the tray.
  bool FormCloseQuery();
  void AppMinimize() { MinimizarParaTray(); }

  // State, for the fronts and the tests.
  TFirebirdServer* Servidor() const { return FServidor.get(); }
  const std::string& UltimoHint() const { return FUltimoHint; }
  bool FecharParaTray() const { return FFecharParaTray; }
  TEstado Estado() const { return FEstado; }
  bool Reiniciando() const { return FReiniciando; }
  const TLogPendente* LogPendente() const { return FLogPendente.get(); }
  // The status refresh's choice for the current service object, without drawing it.
  TStatusPanel StatusAtual() const;

 private:
  bool GarantirAtalhoInicializacao();
  struct TReinicio;
  std::unique_ptr<TFirebirdServer> NovoServidor();
  void CriarServidor();
  void IniciarServidor();
  // The restart in two halves: the slow one wherever the front runs it (RunAside), the done one on
  // the user-interface thread.
  void ReiniciarServidor();
  void PararECriar(TReinicio& AReinicio) noexcept;
  void TerminarReinicio(TReinicio& AReinicio);
  // Runs AAcao; a failure that leaves it becomes the front's ReportFailure.
  void SemFalhaEscapar(const std::function<void()>& AAcao);
  void AtualizarStatus();
  void AbrirSite();
  void MostrarLog(bool AMostrar);
  void MostrarBalao(const std::string& ATexto, TBalloonKind ATipo);
  void MinimizarParaTray();
  void RestaurarDaTray();
  bool PedirSenhaLogs();
  // The settings as the service reads them: the machine's and the user's files, or the one given.
  TSettings ReadSettings() const;
  void LerGravarArquivo();

  TWindowFront& FFront;
  const TWindowEnvironment FEnvironment;

  // Created first and freed last: the service object logs into it from its connection threads,
  // which read this pointer without a lock.
  std::unique_ptr<TLogPendente> FLogPendente;
  // Likewise, created with the list and freed after the service object. Its failures go to the
  // list alone.
  std::unique_ptr<TLogFile> FLogFile;
  // [LOGS] ARQUIVO, read at start and by each restart as its new service object is made.
  std::atomic<bool> FGravarArquivo{false};
  std::unique_ptr<TFirebirdServer> FServidor;  // empty between the two halves of a restart
  bool FFecharParaTray = true;
  std::string FUltimoHint;  // the tray hint last handed to the tray icon
  TEstado FEstado = TEstado::NaBandeja;
  bool FReiniciando = false;  // a restart's work runs aside; a second one waits for it
  bool FDestruido = false;
};

}  // namespace vantiso
