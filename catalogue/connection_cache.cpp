// The connection cache: one database connection per catalogue name, built on first use and kept
// for the life of the service object. Every function here runs with FDBLock held.
#include <memory>
#include <string>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "service/firebird_server.h"

namespace vantiso {

std::unique_ptr<TFbConnection> TFirebirdServer::CreateConnection(const std::string& AName) {
  auto it = FDatabaseConfigs.find(AName);
  if (it == FDatabaseConfigs.end()) {
    throw TFailure("Banco de dados \"" + AName + "\" não configurado");
  }
  const TDatabaseConfig& config = *it->second;
  TFbConnectionParams params;
  params.Database = config.DatabasePath;
  params.UserName = config.UserName;
  params.Password = config.Password;
  params.Server = config.Server;
  params.Port = config.Port;
  params.CharacterSet = "WIN1252";
  params.Protocol = "TCPIP";
  auto connection = std::make_unique<TFbConnection>(std::move(params), FOptions.StatementLimit);
  Log("Conexão criada para " + AName + ": " + config.Server + ":" + std::to_string(config.Port) +
      " -> " + config.DatabasePath);
  return connection;
}

TFbConnection& TFirebirdServer::GetConnection(const std::string& AName) {
  auto it = FConnections.find(AName);
  if (it == FConnections.end()) {
    it = FConnections.emplace(AName, CreateConnection(AName)).first;
  }
  TFbConnection& connection = *it->second;
  if (!connection.Connected()) {
    Log("Conectando ao banco " + AName + "...");
    connection.Connect();
    Log("Conexão estabelecida com sucesso");
  }
  return connection;
}

}  // namespace vantiso
