/*
 * Merges the ini files into one key by key, then turns the merged keys into a TSettings. The path
 * builders feed SettingsFiles, and LoadSettings relies on its least-important-first order, because
 * each later layer is laid over the earlier ones. Which files were read, which one gave the
 * password and which sections repeat is gathered during that loop, while each layer is still
 * separate.
 */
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

std::vector<std::string> MachineSettingsFiles() {
  std::vector<std::string> files;
  for (const std::string& folder : MachineConfigFolders()) {
    files.push_back(folder + kPathSeparator + kConfigFolderName + kPathSeparator + "vantiso.ini");
  }
  return files;
}

std::vector<std::string> SettingsFiles(const std::string& AExplicitFile) {
  if (!AExplicitFile.empty()) return {AExplicitFile};
  std::vector<std::string> files = MachineSettingsFiles();
  files.push_back(DefaultSettingsFile());
  return files;
}

TSettings LoadSettings(const std::string& AFileName) {
  return LoadSettings(std::vector<std::string>{AFileName});
}

TSettings LoadSettings(const std::vector<std::string>& AFiles) {
  TSettings settings;
  TIniFile ini = TIniFile::FromText("");
  for (const std::string& file : AFiles) {
    if (!FileExists(file)) continue;
    const TIniFile layer(file);
    settings.FilesRead.push_back(file);
    // Each later file that has the key overwrites this, so it ends up naming the file whose
    // password wins.
    if (layer.Read("BANCO", "SENHA")) settings.PasswordFile = file;
    for (const std::string& section : layer.RepeatedSections()) {
      settings.RepeatedSections.push_back({file, section});
    }
    ini.Overlay(layer);
  }
  std::string domain = AsciiLower(ini.ReadString("SERVICO", "DOMINIO_PERMITIDO", ""));
  // Drops one dot only: ".Example.com" ends as "example.com".
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  settings.AllowedDomain = domain;
  settings.PortalAddress = ini.ReadString("SERVICO", "ENDERECO_PORTAL", "");
  settings.MaxAnswerMiB = std::max(1, ini.ReadInteger("SERVICO", "LIMITE_RESPOSTA_MB", 256));
  const std::string loopbackOnly = ini.ReadString("SERVICO", "SOMENTE_LOCAL", "");
  settings.LoopbackOnly = !loopbackOnly.empty() && loopbackOnly != "0";
  std::string user = ini.ReadString("BANCO", "USUARIO", "");
  // An empty USUARIO keeps the struct's default name instead of blanking it.
  if (!user.empty()) settings.DbUserName = user;
  settings.DbPassword = ini.ReadString("BANCO", "SENHA", "");
  // 0 or -3 becomes 1, and 50 becomes 16.
  settings.ConnectionsPerDatabase =
      std::clamp(ini.ReadInteger("BANCO", "CONEXOES_POR_BANCO", kDefaultConnectionsPerDatabase), 1,
                 kMaxConnectionsPerDatabase);
  settings.LogPasswordHash = ini.ReadString("LOGS", "SENHA_HASH", "");
  const std::string logToFile = ini.ReadString("LOGS", "ARQUIVO", "");
  settings.LogToFile = !logToFile.empty() && logToFile != "0";
  return settings;
}

}  // namespace vantiso
