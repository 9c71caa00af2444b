// Discovery of the databases under the data root, while the service object is built.
#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/database_config.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "service/firebird_server.h"

namespace vantiso {
namespace {

// Sub-folders of AFolder in the order the file system lists them; plain files, "." and "..",
// and hidden folders (a leading ".") are left out.
std::vector<std::string> ListFolders(const std::string& AFolder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(AFolder.c_str()), &closedir);
  if (!dir) return names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    if (FolderExists(AFolder + name)) names.push_back(std::move(name));
  }
  return names;
}

bool MatchesHostPattern(const std::string& AName) {
  return AsciiUpper(std::string_view(AName).substr(0, 4)) == "HOST";
}

}  // namespace

bool TFirebirdServer::AddIfExists(const std::string& AName,
                                  std::unique_ptr<TDatabaseConfig> AConfig) {
  if (!FileExists(AConfig->DatabasePath)) return false;
  FDatabaseConfigs.emplace(AName, std::move(AConfig));
  return true;
}

void TFirebirdServer::LoadDatabaseConfigs() {
  const TDbCredentials credentials{FDbUserName, FDbPassword};
  const std::string& root = FOptions.DataRoot;
  const std::string programFolder = WithTrailingSlash(FProgramFolder);

  if (FolderExists(root)) {
    bool found = false;
    const std::vector<std::string> folders = ListFolders(root);
    for (const std::string& name : folders) {
      if (!MatchesHostPattern(name)) continue;
      try {
        auto config = std::make_unique<TDatabaseConfig>(root + name, credentials);
        const std::string path = config->DatabasePath;
        if (AddIfExists(name, std::move(config))) {
          Log("Banco configurado: " + name + " -> " + path);
          found = true;
        } else {
          Log("Arquivo não encontrado para " + name + ": " + path, true);
        }
      } catch (const std::exception& e) {
        Log("Erro ao carregar config " + name + ": " + e.what(), true);
      }
    }
    if (!found) {
      for (const std::string& name : folders) {
        const std::string path = root + name + "/HOST.FDB";
        if (!FileExists(path)) continue;
        try {
          auto config = std::make_unique<TDatabaseConfig>(root + name, credentials);
          // The folder's own file counts here, whatever its settings file names.
          config->DatabasePath = path;
          FDatabaseConfigs.emplace(name, std::move(config));
          Log("Banco configurado: " + name + " -> " + path);
          found = true;
        } catch (const std::exception& e) {
          Log("Erro ao carregar config " + name + ": " + e.what(), true);
        }
      }
    }
    if (!found) {
      auto config = std::make_unique<TDatabaseConfig>(programFolder, credentials);
      config->DatabasePath = programFolder + "HOST.FDB";
      const std::string path = config->DatabasePath;
      if (AddIfExists("HOST", std::move(config))) {
        Log("Banco padrão configurado: HOST -> " + path);
      }
    }
    Log("Total de bancos configurados: " + std::to_string(FDatabaseConfigs.size()));
    if (FDatabaseConfigs.empty()) {
      Log("Nenhum banco de dados foi configurado! Verifique " + root + "HOST/HOST.FDB", true);
    }
    return;
  }

  auto config = std::make_unique<TDatabaseConfig>(programFolder, credentials);
  config->DatabasePath = programFolder + "HOST.FDB";
  if (!FileExists(config->DatabasePath)) {
    if (FileExists(FOptions.RootFallbackFile)) {
      config->DatabasePath = FOptions.RootFallbackFile;
    } else if (FileExists(CurrentFolder() + "HOST.FDB")) {
      config->DatabasePath = CurrentFolder() + "HOST.FDB";
    }
  }
  const std::string path = config->DatabasePath;
  if (AddIfExists("HOST", std::move(config))) {
    Log("Banco padrão configurado: HOST -> " + path);
  } else {
    Log("Nenhum banco encontrado (" + root + " não existe e HOST.FDB não localizado)", true);
  }
  Log("Total de bancos configurados: " + std::to_string(FDatabaseConfigs.size()));
}

void TFirebirdServer::LogDatabaseList() {
  for (const auto& [name, config] : FDatabaseConfigs) {
    Log("  - " + name + ": " + config->Server + ":" + std::to_string(config->Port) + " -> " +
        config->DatabasePath);
  }
}

}  // namespace vantiso
