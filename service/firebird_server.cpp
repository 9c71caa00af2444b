#include "service/firebird_server.h"

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/http/http_listener.h"
#include "platform/http/http_message.h"
#include "platform/os/settings_privacy.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "service/answers.h"
#include "service/database_users.h"
#include "service/sql_guard.h"
#include "settings/settings.h"
#include "vantiso/version.h"

namespace vantiso {

namespace {

TCatalogueOptions CatalogueOptions(const TServerOptions& AOptions, const TSettings& ASettings) {
  TCatalogueOptions options;
  options.DataRoot = AOptions.DataRoot;
  options.RootFallbackFile = AOptions.RootFallbackFile;
  options.ProgramFolder =
      WithTrailingSlash(AOptions.ProgramFolder.empty() ? ProgramFolder() : AOptions.ProgramFolder);
  options.CurrentFolder = CurrentFolder();
  options.Credentials = {ASettings.DbUserName, ASettings.DbPassword};
  options.MachineNames = {HostName()};
  options.MachineAddresses = MachineAddresses();
  return options;
}

}  // namespace

TFirebirdServer::TFirebirdServer(TServidorLogProc ALogProc, TServerOptions AOptions)
    // The log comes first so that the settings' and the catalogue's lines reach the receiver.
    : FOptions(std::move(AOptions)),
      FLog(std::move(ALogProc)),
      FSettings(LoadServiceSettings()),
      FOriginPolicy(FSettings.AllowedDomain),
      FHostPolicy({HostName()}),
      FCatalogue(DiscoverDatabases(CatalogueOptions(FOptions, FSettings), FLog.Proc())),
      FConnections(FCatalogue, FLog.Proc(),
                   {.StatementLimit = FOptions.StatementLimit,
                    .ConnectTimeout = FOptions.ConnectTimeout,
                    .RetryPause = FOptions.RetryPause,
                    .ConnectionsPerDatabase = FSettings.ConnectionsPerDatabase,
                    .AdaptiveWidth = FOptions.AdaptiveWidth}),
      FRateLimiter(FOptions.RateLimit, FOptions.RateWindow, FOptions.SteadyClock),
      FAnswerSlots(FOptions.AnswerSlots),
      FLargeAnswerSlots(FOptions.LargeAnswerSlots),
      FExecutor(FConnections, FAnswerSlots, FLargeAnswerSlots, FOptions, FStopCancelAt, FLog),
      FQueryRoute(FExecutor, FLog, FSettings.MaxAnswerMiB),
      FGate(FOriginPolicy, FHostPolicy, FRateLimiter, FCatalogue, FConnections, FQueryRoute, FLog,
            FOptions.Clock) {
  // What slow readers may hold is bounded by the answer slots only if answers given back leave
  // the process's memory.
  ReturnLargeBlocksToSystem();
  FHTTPServer = std::make_unique<THttpListener>();
  FHTTPServer->SetDefaultPort(FOptions.Port);
  THttpListenerOptions listenerOptions;
  listenerOptions.LoopbackOnly = FSettings.LoopbackOnly;
  FHTTPServer->SetOptions(listenerOptions);
  FHTTPServer->SetLog(FLog.Proc());
  FHTTPServer->SetHandler([this](const THttpRequest& ARequest, THttpResponse& AResponse) {
    FGate.HandleRequest(ARequest, AResponse);
  });
  // A page that sent too large a body must read "body too large", not a cross-origin failure.
  FHTTPServer->SetErrorWriter([this](int AStatus, std::string_view AReason,
                                     const THttpRequest& ARequest, THttpResponse& AResponse) {
    AnswerListenerError(FOriginPolicy, AStatus, AReason, ARequest, AResponse);
  });
}

TFirebirdServer::~TFirebirdServer() {
  Stop();
  // No connection thread is left once the listener is gone; the parts are freed after it.
  FHTTPServer.reset();
}

TSettings TFirebirdServer::LoadServiceSettings() {
  const std::vector<std::string> files = SettingsFiles(FOptions.SettingsFile);
  TSettings settings = LoadSettings(files);
  if (settings.FilesRead.empty()) {
    FLog.Line("Nenhum arquivo de configurações encontrado; valores padrão (procurado em: " +
              Joined(files, ", ") + ")");
  } else {
    FLog.Line("Configurações lidas de: " + Joined(settings.FilesRead, ", "));
  }
  // The last file is the user's own (or the one given), the others the machine's: those are
  // meant to be read by every user of the machine, and must be changed by administrators only.
  for (const std::string& file : settings.FilesRead) {
    if (file != files.back() && IsWritableByOthers(file)) {
      FLog.Line("Aviso: " + file +
                    " vale para todos os usuários desta máquina e pode ser alterado por quem não é "
                    "administrador",
                true);
    }
  }
  if (settings.PasswordFile == files.back() && IsReadableByOthers(settings.PasswordFile)) {
    FLog.Line("Aviso: " + settings.PasswordFile +
                  " guarda a senha do banco e pode ser lido por outros usuários (use chmod 600)",
              true);
  }
  // Each mistake in the files, with what is used instead; as errors, so that --check fails.
  for (const TSettingsWarning& warning : settings.Warnings) FLog.Line(warning.Text(), true);
  return settings;
}

bool TFirebirdServer::Start() {
  FLastError.clear();
  if (FHTTPServer->Active()) return true;
  try {
    FHTTPServer->Activate();
    // A fixed text that other programs look for: it names the service's port whatever the port
    // bound, which the next line names.
    FLog.Line(std::string("Servidor HTTP v") + kVersion + " iniciado na porta " +
              std::to_string(kServicePort));
    LogListeningAddresses();
    // Without a domain only localhost may call; the line names what is allowed, nothing else.
    FLog.Line(FOriginPolicy.Domain().empty()
                  ? std::string("Origens autorizadas: localhost")
                  : "Origens autorizadas: *." + FOriginPolicy.Domain() + ", localhost");
    LogDatabaseList(FCatalogue, FLog.Proc());
    LogClientLibrary();
    FUserCheckStop.store(false);
    FUserCheck =
        std::thread([this] { WarnAboutWritingUsers(FCatalogue, FOptions, FUserCheckStop, FLog); });
    return true;
  } catch (const std::exception& e) {
    const auto* failure = dynamic_cast<const TFailure*>(&e);
    if (failure != nullptr && failure->Cause() == TFailureCause::Bind) {
      FLastError = "Porta " + std::to_string(FOptions.Port) +
                   " já está em uso. Feche outro vantiso (ex.: versão console antiga) e reinicie.";
    } else {
      FLastError = e.what();
    }
    FLog.Line("Erro ao iniciar servidor HTTP: " + FLastError, true);
    return false;
  }
}

// Which client library speaks to the database servers, so that a report from a desktop says it;
// one that cannot be loaded is said here too, before the first query fails for it.
void TFirebirdServer::LogClientLibrary() {
  try {
    FLog.Line("Biblioteca cliente do Firebird: " + ClientLibraryDescription());
    FClientLibraryProblem.clear();
  } catch (const std::exception& e) {
    FLog.Line(std::string("Biblioteca cliente do Firebird não carregada: ") + e.what(), true);
    FLog.Line(ClientLibraryInstallHint(), true);
    FClientLibraryProblem = e.what();
  }
}

// Any host that can reach a non-loopback address may query as the configured database user
// (requests without an Origin pass), so the start says where it listens, with the port bound, and
// warns when that is the network.
void TFirebirdServer::LogListeningAddresses() {
  const std::string port = std::to_string(FHTTPServer->BoundPort());
  std::string addresses;
  bool network = false;
  for (const std::string& address : FHTTPServer->BoundAddresses()) {
    if (!addresses.empty()) addresses += " e ";
    const bool v6 = address.find(':') != std::string::npos;
    addresses += (v6 ? "[" + address + "]" : address) + ":" + port;
    network = network || !(address.starts_with("127.") || address == "::1");
  }
  FLog.Line("Escutando em " + addresses);
  if (network) {
    FLog.Line(
        "Aviso: o serviço aceita conexões de outros computadores da rede; use [SERVICO] "
        "SOMENTE_LOCAL=1 para aceitar só desta máquina",
        true);
  }
}

void TFirebirdServer::Stop() {
  FUserCheckStop.store(true);
  if (FUserCheck.joinable()) FUserCheck.join();
  if (FHTTPServer && FHTTPServer->Active()) {
    FLog.Line("Parando servidor...");
    // Requests waiting for a database are answered now; running statements get the grace and
    // are then cancelled by their own abort checks, so that Deactivate, which waits for every
    // request in progress, returns within seconds.
    FStopCancelAt.store(
        SteadyNanoseconds() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(FOptions.StopGrace).count());
    FConnections.Close();
    FHTTPServer->Deactivate();
  }
  FConnections.DisconnectAll();
}

bool TFirebirdServer::Active() const { return FHTTPServer && FHTTPServer->Active(); }

uint16_t TFirebirdServer::BoundPort() const { return FHTTPServer ? FHTTPServer->BoundPort() : 0; }

void TFirebirdServer::HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse) {
  FGate.HandleRequest(ARequest, AResponse);
}

bool TFirebirdServer::IsSafeSelect(std::string_view ASql) {
  return vantiso::IsSafeSelect(ASql, FLog.Proc());
}

}  // namespace vantiso
