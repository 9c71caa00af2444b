#include "shell/window_model.h"

#include <utility>

#include "platform/os/system.h"
#include "platform/text/text.h"
#include "settings/settings.h"
#include "shell/autostart.h"
#include "shell/password_hash.h"
#include "vantiso/version.h"

namespace vantiso {

std::string janela::LegendaJanela() { return std::string("Vantiso v") + kVersion + " - Brivanta"; }

std::string janela::LinhaBanner() {
  return "=== " + AsciiUpper(kTitulo) + " v" + kVersion + " ===";
}

std::string janela::AvisosConfiguracoes(std::size_t AQuantos) {
  return "Configurações com " + std::to_string(AQuantos) + (AQuantos == 1 ? " aviso" : " avisos") +
         ": valores ignorados ou trocados (veja o log)";
}

TWindowEnvironment TWindowEnvironment::Defaults() {
  TWindowEnvironment environment;
  environment.CreateServer = [](TServidorLogProc ALogProc, const TServerOptions& AOptions) {
    return std::make_unique<TFirebirdServer>(std::move(ALogProc), AOptions);
  };
  environment.AutostartPath = AutostartEntryPath();
  environment.MachineAutostartPath = MachineAutostartEntryPath();
  environment.ExecutablePath = ProgramPath();
  environment.ComputerName = HostName();
  return environment;
}

namespace {

// Puts the normal cursor back on every path out of the scope that ends a restart.
class TCursorRestore {
 public:
  explicit TCursorRestore(TWindowFront& AFront) : FFront(AFront) {}
  ~TCursorRestore() { FFront.SetBusyCursor(false); }
  TCursorRestore(const TCursorRestore&) = delete;
  TCursorRestore& operator=(const TCursorRestore&) = delete;

 private:
  TWindowFront& FFront;
};

// A restart is under way from its start until its work is handed to the front; a failure before
// that puts the flag down and the normal cursor back.
class TInicioReinicio {
 public:
  TInicioReinicio(TWindowFront& AFront, bool& AReiniciando)
      : FFront(AFront), FReiniciando(AReiniciando) {
    FFront.SetBusyCursor(true);
    FReiniciando = true;
  }
  ~TInicioReinicio() {
    if (FEntregue) return;
    FReiniciando = false;
    FFront.SetBusyCursor(false);
  }
  TInicioReinicio(const TInicioReinicio&) = delete;
  TInicioReinicio& operator=(const TInicioReinicio&) = delete;
  // The front has the work: its done half ends the restart.
  void Entregue() { FEntregue = true; }

 private:
  TWindowFront& FFront;
  bool& FReiniciando;
  bool FEntregue = false;
};

}  // namespace

TWindowModel::TWindowModel(TWindowFront& AFront, TWindowEnvironment AEnvironment)
    : FFront(AFront), FEnvironment(std::move(AEnvironment)) {}

TWindowModel::~TWindowModel() { FormDestroy(); }

void TWindowModel::FormCreate() {
  // The pending list comes first: everything below may log.
  FLogPendente = std::make_unique<TLogPendente>();
  FLogFile = std::make_unique<TLogFile>(
      FEnvironment.LogFolder.empty() ? DefaultLogFolder() : FEnvironment.LogFolder,
      [this](const std::string& AMsg, bool AIsError) {
        vantiso::RegistrarLog(FLogPendente.get(), AMsg, AIsError);
      },
      FEnvironment.Options.Clock);
  LerGravarArquivo();
  FFecharParaTray = true;
  FUltimoHint.clear();
  MostrarLog(false);
  AdicionarLog(janela::LinhaBanner());
  AdicionarLog("Computador: " + FEnvironment.ComputerName);
  const bool atalhoCriado = GarantirAtalhoInicializacao();
  // Not recorded in FUltimoHint, so the first status refresh always replaces it.
  FFront.SetTrayHint(janela::kHintIniciando);
  FFront.SetTrayIconVisible(true);
  if (FEnvironment.TrayAvailable) {
    FFront.HideWindow();
    FEstado = TEstado::NaBandeja;
  } else {
    // Nothing would show the icon, and a hidden window could never be reached.
    RestaurarDaTray();
  }
  CriarServidor();
  IniciarServidor();
  // Normally the first run: the portal opens once the service is up.
  if (atalhoCriado && FServidor->Active()) AbrirSite();
  FFront.StartTimer();
}

void TWindowModel::FormDestroy() {
  if (FDestruido) return;
  FDestruido = true;
  FFront.StopTimer();
  // The service's stop lines still reach the list; nobody shows them any more.
  FServidor.reset();
  FLogFile.reset();
  FLogPendente.reset();
}

void TWindowModel::RegistrarLog(const std::string& AMsg, bool AIsError) {
  vantiso::RegistrarLog(FLogPendente.get(), AMsg, AIsError);
  // Relaxed: the flag guards no other data, and a line logged while it changes may go either way.
  if (FLogFile != nullptr && FGravarArquivo.load(std::memory_order_relaxed)) {
    FLogFile->Append(AMsg, AIsError);
  }
}

void TWindowModel::TimerLogTimer() {
  DescarregarLog(FLogPendente.get(), FFront.LogView());
  AtualizarStatus();
}

void TWindowModel::MenuReiniciarClick() {
  SemFalhaEscapar([this] { ReiniciarServidor(); });
}

void TWindowModel::SemFalhaEscapar(const std::function<void()>& AAcao) {
  try {
    AAcao();
  } catch (const std::exception& AError) {
    // No failure leaves an event handler; this is the application's report instead.
    FFront.ReportFailure(AError.what());
  }
}

void TWindowModel::MenuLogsClick() {
  if (!PedirSenhaLogs()) return;
  RestaurarDaTray();
  MostrarLog(true);
}

void TWindowModel::MenuSairClick() {
  FFecharParaTray = false;
  FFront.SetTrayIconVisible(false);
  if (FormCloseQuery()) FFront.EndProgram();
}

bool TWindowModel::FormCloseQuery() {
  if (!FFecharParaTray) return true;
  MinimizarParaTray();
  return false;
}

TSettings TWindowModel::ReadSettings() const {
  return LoadSettings(SettingsFiles(FEnvironment.Options.SettingsFile));
}

void TWindowModel::LerGravarArquivo() {
  FGravarArquivo.store(ReadSettings().LogToFile, std::memory_order_relaxed);
}

bool TWindowModel::GarantirAtalhoInicializacao() {
  return vantiso::GarantirAtalhoInicializacao(
      FEnvironment.AutostartPath, FEnvironment.ExecutablePath,
      [this](const std::string& AMsg) { AdicionarLog(AMsg); }, FEnvironment.MachineAutostartPath);
}

std::unique_ptr<TFirebirdServer> TWindowModel::NovoServidor() {
  return FEnvironment.CreateServer(
      [this](const std::string& AMsg, bool AIsError) { RegistrarLog(AMsg, AIsError); },
      FEnvironment.Options);
}

void TWindowModel::CriarServidor() { FServidor = NovoServidor(); }

void TWindowModel::IniciarServidor() {
  const bool started = FServidor->Start();
  AtualizarStatus();
  if (!started) {
    MostrarBalao("Não foi possível iniciar: " + FServidor->LastError(), TBalloonKind::Error);
  }
}

// One restart: what its slow half leaves for its done half. The front runs the done half only
// after the slow half has ended, so neither half needs a lock.
struct TWindowModel::TReinicio {
  std::unique_ptr<TFirebirdServer> Antigo;  // stopped and freed by the slow half
  std::unique_ptr<TFirebirdServer> Novo;    // built by the slow half
  std::exception_ptr Falha;                 // what ended the slow half early
};

void TWindowModel::ReiniciarServidor() {
  // A restart already under way finishes first; its balloon says how it went.
  if (FReiniciando) return;
  TInicioReinicio inicio(FFront, FReiniciando);
  AdicionarLog("Reiniciando servidor...");
  // FServidor is empty while the old object stops, so nothing can reach a half-destroyed one.
  auto reinicio = std::make_shared<TReinicio>();
  reinicio->Antigo = std::move(FServidor);
  // Stopping the old object may wait for its statements and connections: the front decides
  // whether its user-interface thread waits for that (RunAside).
  FFront.RunAside([this, reinicio] { PararECriar(*reinicio); },
                  [this, reinicio] { SemFalhaEscapar([&] { TerminarReinicio(*reinicio); }); });
  inicio.Entregue();
}

void TWindowModel::PararECriar(TReinicio& AReinicio) noexcept {
  try {
    AReinicio.Antigo.reset();
    // With the settings the new object reads: the old one's last lines follow the old ones.
    LerGravarArquivo();
    AReinicio.Novo = NovoServidor();
  } catch (...) {
    AReinicio.Falha = std::current_exception();
  }
}

void TWindowModel::TerminarReinicio(TReinicio& AReinicio) {
  FReiniciando = false;
  {
    TCursorRestore cursor(FFront);
    if (!AReinicio.Falha) {
      FServidor = std::move(AReinicio.Novo);
      IniciarServidor();
      if (FServidor->Active()) {
        MostrarBalao("Servidor reiniciado com sucesso.", TBalloonKind::Information);
      }
      return;
    }
    // No new object was stored: the status shows the service stopped until a restart works.
    AtualizarStatus();
  }
  std::rethrow_exception(AReinicio.Falha);
}

TStatusPanel TWindowModel::StatusAtual() const {
  if (FServidor != nullptr && FServidor->Active()) {
    // Online, but every query would fail: said where it is seen first.
    if (!FServidor->ClientLibraryProblem().empty()) {
      return {janela::kVerde, "Online - porta " + std::to_string(kServicePort), janela::kVerde,
              "Biblioteca cliente do Firebird não encontrada: as consultas falharão (veja o log)"};
    }
    // Settings that say something the service does not do stay in view until they are fixed.
    if (const std::size_t avisos = FServidor->Settings().Warnings.size(); avisos > 0) {
      return {janela::kVerde, "Online - porta " + std::to_string(kServicePort), janela::kVerde,
              janela::AvisosConfiguracoes(avisos)};
    }
    return {janela::kVerde, "Online - porta " + std::to_string(kServicePort), janela::kVerde,
            "Bancos: " + std::to_string(FServidor->DatabaseCount()) +
                "   |   Requisições: " + std::to_string(FServidor->RequestCount()) +
                "   |   Bloqueadas: " + std::to_string(FServidor->BlockedRequests())};
  }
  std::string detalhe = janela::kNaoEmExecucao;
  if (FServidor != nullptr && !FServidor->LastError().empty()) detalhe = FServidor->LastError();
  return {janela::kVermelho, janela::kParado, janela::kVermelho, detalhe};
}

void TWindowModel::AtualizarStatus() {
  const TStatusPanel painel = StatusAtual();
  FFront.ShowStatus(painel);
  const std::string hint = painel.Luz == janela::kVerde ? janela::kHintOnline : janela::kHintParado;
  // The labels change at every tick; the tray is told only when its hint changes.
  if (hint != FUltimoHint) {
    FFront.SetTrayHint(hint);
    FUltimoHint = hint;
  }
}

void TWindowModel::AbrirSite() {
  const std::string endereco = ReadSettings().PortalAddress;
  if (endereco.empty()) return;
  FFront.OpenUrl(endereco);
}

void TWindowModel::MostrarLog(bool AMostrar) {
  FFront.SetLogViewVisible(AMostrar);
  if (AMostrar && FEstado == TEstado::Restaurada) FEstado = TEstado::RestauradaComLog;
  if (!AMostrar && FEstado == TEstado::RestauradaComLog) FEstado = TEstado::Restaurada;
}

void TWindowModel::MostrarBalao(const std::string& ATexto, TBalloonKind ATipo) {
  FFront.SetTrayIconVisible(true);
  FFront.ShowBalloon(janela::kTitulo, ATexto, ATipo, janela::kTempoBalaoMs);
}

void TWindowModel::MinimizarParaTray() {
  FFront.HideWindow();
  FEstado = TEstado::NaBandeja;
  MostrarLog(false);
  FFront.SetTrayIconVisible(true);
  MostrarBalao("O servidor continua rodando na bandeja do sistema.", TBalloonKind::Information);
}

void TWindowModel::RestaurarDaTray() {
  FFront.SetTrayIconVisible(false);
  FFront.RestoreWindow();
  if (FEstado == TEstado::NaBandeja) FEstado = TEstado::Restaurada;
}

bool TWindowModel::PedirSenhaLogs() {
  const std::optional<std::string> senha = FFront.AskPassword();
  if (!senha) return false;
  // Read at each attempt, so a password just set with vantiso-senha works at once.
  const std::string hash = ReadSettings().LogPasswordHash;
  if (VerifyPassword(*senha, hash)) return true;
  if (!senha->empty()) FFront.ShowMessage(janela::kSenhaIncorreta);
  return false;
}

}  // namespace vantiso
