#include "platform/os/settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/ini_file.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "platform/text/text.h"

namespace vantiso {

std::string DefaultSettingsFile() {
  return ConfigFolder() + kPathSeparator + kConfigFolderName + kPathSeparator + "vantiso.ini";
}

TSettings LoadSettings(const std::string& AFileName) {
  TIniFile ini(AFileName);
  TSettings settings;
  std::string domain = AsciiLower(ini.ReadString("SERVICO", "DOMINIO_PERMITIDO", ""));
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  settings.AllowedDomain = domain;
  settings.PortalAddress = ini.ReadString("SERVICO", "ENDERECO_PORTAL", "");
  settings.MaxAnswerMiB = std::max(1, ini.ReadInteger("SERVICO", "LIMITE_RESPOSTA_MB", 256));
  const std::string loopbackOnly = ini.ReadString("SERVICO", "SOMENTE_LOCAL", "");
  settings.LoopbackOnly = !loopbackOnly.empty() && loopbackOnly != "0";
  std::string user = ini.ReadString("BANCO", "USUARIO", "");
  if (!user.empty()) settings.DbUserName = user;
  settings.DbPassword = ini.ReadString("BANCO", "SENHA", "");
  settings.ConnectionsPerDatabase =
      std::clamp(ini.ReadInteger("BANCO", "CONEXOES_POR_BANCO", kDefaultConnectionsPerDatabase), 1,
                 kMaxConnectionsPerDatabase);
  settings.LogPasswordHash = ini.ReadString("LOGS", "SENHA_HASH", "");
  const std::string logToFile = ini.ReadString("LOGS", "ARQUIVO", "");
  settings.LogToFile = !logToFile.empty() && logToFile != "0";
  settings.RepeatedSections = ini.RepeatedSections();
  return settings;
}

}  // namespace vantiso
