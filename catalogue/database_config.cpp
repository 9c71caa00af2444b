/*
 * Fills one database's settings from its folder, starting from defaults that an optional
 * conexao.ini may replace; the credentials come from the caller alone.
 */
#include "catalogue/database_config.h"

#include "platform/os/ini_file.h"
#include "platform/os/system.h"
#include "platform/text/text.h"

namespace vantiso {

TDatabaseConfig::TDatabaseConfig(const std::string& APath, const TDbCredentials& ACredentials)
    : DatabasePath(WithTrailingSlash(APath) + "HOST.FDB"),
      UserName(ACredentials.UserName),
      Password(ACredentials.Password) {
  const std::string iniPath = WithTrailingSlash(APath) + "conexao.ini";
  if (!FileExists(iniPath)) return;
  TIniFile ini(iniPath);
  Server = ini.ReadString("CONEXAO", "IP_SERVIDOR", "localhost");
  Port = ini.ReadInteger("CONEXAO", "PORTA", 3050);
  DatabasePath = ini.ReadString("CONEXAO", "RETAGUARDA", "");
  // ReadString's default does not help when the key is present but blank, as in "IP_SERVIDOR=  ".
  if (TrimControls(Server).empty()) Server = "localhost";
  if (DatabasePath.empty()) DatabasePath = WithTrailingSlash(APath) + "HOST.FDB";
}

}  // namespace vantiso
