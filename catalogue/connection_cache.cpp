#include "catalogue/connection_cache.h"

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"

namespace vantiso {

TConnectionCache::TConnectionCache(const TCatalogue& ACatalogue, TLogProc ALog,
                                   std::chrono::milliseconds AStatementLimit)
    : FCatalogue(ACatalogue), FLog(std::move(ALog)), FStatementLimit(AStatementLimit) {}

TConnectionCache::~TConnectionCache() = default;

TFbConnectionParams FbConnectionParams(const TDatabaseConfig& AConfig) {
  TFbConnectionParams params;
  params.Database = AConfig.DatabasePath;
  params.UserName = AConfig.UserName;
  params.Password = AConfig.Password;
  params.Server = AConfig.Server;
  params.Port = AConfig.Port;
  params.CharacterSet = "WIN1252";
  params.Protocol = "TCPIP";
  return params;
}

std::unique_ptr<TFbConnection> TConnectionCache::Create(const std::string& AName) {
  const TDatabaseConfig* config = FCatalogue.Find(AName);
  if (config == nullptr) throw TFailure("Banco de dados \"" + AName + "\" não configurado");
  auto connection = std::make_unique<TFbConnection>(FbConnectionParams(*config), FStatementLimit);
  if (FLog) {
    FLog("Conexão criada para " + AName + ": " + config->Server + ":" +
             std::to_string(config->Port) + " -> " + config->DatabasePath,
         false);
  }
  return connection;
}

TConnectionLease TConnectionCache::Acquire(const std::string& AName) {
  std::unique_lock<std::mutex> lock(FLock);
  auto it = FConnections.find(AName);
  if (it == FConnections.end()) it = FConnections.emplace(AName, Create(AName)).first;
  TFbConnection& connection = *it->second;
  if (!connection.Connected()) {
    if (FLog) FLog("Conectando ao banco " + AName + "...", false);
    connection.Connect();
    if (FLog) FLog("Conexão estabelecida com sucesso", false);
  }
  return TConnectionLease(std::move(lock), connection);
}

std::optional<bool> TConnectionCache::TryConnected(const std::string& AName) {
  std::unique_lock<std::mutex> lock(FLock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  auto it = FConnections.find(AName);
  return it != FConnections.end() && it->second->Connected();
}

void TConnectionCache::DisconnectAll() {
  std::lock_guard<std::mutex> lock(FLock);
  try {
    for (auto& [name, connection] : FConnections) {
      if (connection->Connected()) connection->Disconnect();
    }
  } catch (const std::exception&) {
    // A failed disconnect ends the walk; the objects are freed with the cache anyway.
  }
}

}  // namespace vantiso
