#include "service/firebird_server.h"

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/http/http_listener.h"
#include "platform/http/http_message.h"
#include "platform/os/settings.h"
#include "platform/os/system.h"
#include "platform/text/text.h"

namespace vantiso {

TFirebirdServer::TFirebirdServer(TServidorLogProc ALogProc, TServerOptions AOptions)
    // The callback comes first so that the catalogue's lines below reach the receiver.
    : FOptions(std::move(AOptions)), FLogProc(std::move(ALogProc)) {
  FProgramFolder = FOptions.ProgramFolder.empty() ? ProgramFolder() : FOptions.ProgramFolder;
  const std::string settingsFile =
      FOptions.SettingsFile.empty() ? DefaultSettingsFile() : FOptions.SettingsFile;
  const TSettings settings = LoadSettings(settingsFile);
  FAllowedDomain = settings.AllowedDomain;
  FDbUserName = settings.DbUserName;
  FDbPassword = settings.DbPassword;
  if (!FDbPassword.empty() && IsReadableByOthers(settingsFile)) {
    Log("Aviso: " + settingsFile +
            " guarda a senha do banco e pode ser lido por outros usuários (use chmod 600)",
        true);
  }

  LoadDatabaseConfigs();

  FHTTPServer = std::make_unique<THttpListener>();
  FHTTPServer->SetDefaultPort(FOptions.Port);
  FHTTPServer->SetHandler([this](const THttpRequest& ARequest, THttpResponse& AResponse) {
    HandleRequest(ARequest, AResponse);
  });
}

TFirebirdServer::~TFirebirdServer() {
  Stop();
  FHTTPServer.reset();
  // No connection thread is left, so the cache is freed without FDBLock.
  FConnections.clear();
  FDatabaseConfigs.clear();
}

bool TFirebirdServer::Start() {
  FLastError.clear();
  if (FHTTPServer->Active()) return true;
  try {
    FHTTPServer->Activate();
    Log(std::string("Servidor HTTP v") + kVersion + " iniciado na porta " +
        std::to_string(kServicePort));
    Log("Origens autorizadas: *." + FAllowedDomain + ", localhost");
    LogDatabaseList();
    return true;
  } catch (const std::exception& e) {
    const std::string message = e.what();
    if (ContainsIgnoringAsciiCase(message, "bind")) {
      FLastError = "Porta " + std::to_string(kServicePort) +
                   " já está em uso. Feche outro vantiso (ex.: versão console antiga) e reinicie.";
    } else {
      FLastError = message;
    }
    Log("Erro ao iniciar servidor HTTP: " + FLastError, true);
    return false;
  }
}

void TFirebirdServer::Stop() {
  if (FHTTPServer && FHTTPServer->Active()) {
    Log("Parando servidor...");
    FHTTPServer->Deactivate();
  }
  std::lock_guard<std::mutex> lock(FDBLock);
  try {
    for (auto& [name, connection] : FConnections) {
      if (connection->Connected()) connection->Disconnect();
    }
  } catch (const std::exception&) {
    // A failed disconnect ends the loop; the objects are freed with the service object anyway.
  }
}

bool TFirebirdServer::Active() const { return FHTTPServer && FHTTPServer->Active(); }

uint16_t TFirebirdServer::BoundPort() const { return FHTTPServer ? FHTTPServer->BoundPort() : 0; }

void TFirebirdServer::Log(const std::string& AMsg, bool AIsError) {
  if (FLogProc) FLogProc(AMsg, AIsError);
}

void TFirebirdServer::LogSecurity(const std::string& AMsg, const std::string& AAddress) {
  // Relaxed is enough: the counter is only ever read for display, never to order other memory.
  FBlockedRequests.fetch_add(1, std::memory_order_relaxed);
  Log("[SEGURANÇA] IP " + AAddress + " - " + AMsg, true);
}

}  // namespace vantiso
