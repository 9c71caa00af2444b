#include "catalogue/catalogue.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/path.h"
#include "platform/os/system.h"
#include "platform/text/text.h"

namespace vantiso {
namespace {

// Sub-folders of AFolder in the order the file system lists them; plain files, "." and "..",
// and hidden folders (a leading ".") are left out.
std::vector<std::string> ListFolders(const std::string& AFolder) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entry(PathFromUtf8(AFolder), error);
  // A folder that cannot be listed, or stops being listable, lists what was read.
  for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::string name = Utf8FromPath(entry->path().filename());
    if (name.empty() || name[0] == '.') continue;
    if (FolderExists(AFolder + name)) names.push_back(std::move(name));
  }
  return names;
}

bool MatchesHostPattern(const std::string& AName) {
  return AsciiUpper(std::string_view(AName).substr(0, 4)) == "HOST";
}

// Discovery builds one catalogue and logs as it goes.
class TDiscovery {
 public:
  TDiscovery(const TCatalogueOptions& AOptions, const TLogProc& ALog)
      : FOptions(AOptions), FLog(ALog) {}

  TCatalogue Run() {
    if (FolderExists(FOptions.DataRoot)) {
      FromDataRoot();
    } else {
      WithoutDataRoot();
    }
    return std::move(FCatalogue);
  }

 private:
  void Log(const std::string& AMsg, bool AIsError = false) {
    if (FLog) FLog(AMsg, AIsError);
  }

  bool AddIfExists(const std::string& AName, TDatabaseConfig AConfig) {
    if (!FileExists(AConfig.DatabasePath)) return false;
    FCatalogue.Add(AName, std::move(AConfig));
    return true;
  }

  // The program folder's HOST.FDB as the database "HOST".
  TDatabaseConfig ProgramFolderDatabase() const {
    const std::string folder = WithTrailingSlash(FOptions.ProgramFolder);
    TDatabaseConfig config(folder, FOptions.Credentials);
    config.DatabasePath = folder + "HOST.FDB";
    return config;
  }

  void FromDataRoot() {
    const std::string& root = FOptions.DataRoot;
    bool found = false;
    const std::vector<std::string> folders = ListFolders(root);
    for (const std::string& name : folders) {
      if (!MatchesHostPattern(name)) continue;
      try {
        TDatabaseConfig config(root + name, FOptions.Credentials);
        const std::string path = config.DatabasePath;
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
        const std::string path = root + name + kPathSeparator + "HOST.FDB";
        if (!FileExists(path)) continue;
        try {
          TDatabaseConfig config(root + name, FOptions.Credentials);
          // The folder's own file counts here, whatever its settings file names.
          config.DatabasePath = path;
          FCatalogue.Add(name, std::move(config));
          Log("Banco configurado: " + name + " -> " + path);
          found = true;
        } catch (const std::exception& e) {
          Log("Erro ao carregar config " + name + ": " + e.what(), true);
        }
      }
    }
    if (!found) {
      TDatabaseConfig config = ProgramFolderDatabase();
      const std::string path = config.DatabasePath;
      if (AddIfExists("HOST", std::move(config))) {
        Log("Banco padrão configurado: HOST -> " + path);
      }
    }
    Log("Total de bancos configurados: " + std::to_string(FCatalogue.Size()));
    if (FCatalogue.Empty()) {
      Log("Nenhum banco de dados foi configurado! Verifique " + root + "HOST" + kPathSeparator +
              "HOST.FDB",
          true);
    }
  }

  void WithoutDataRoot() {
    TDatabaseConfig config = ProgramFolderDatabase();
    if (!FileExists(config.DatabasePath)) {
      const std::string current = FOptions.CurrentFolder + "HOST.FDB";
      if (FileExists(FOptions.RootFallbackFile)) {
        config.DatabasePath = FOptions.RootFallbackFile;
      } else if (FileExists(current)) {
        config.DatabasePath = current;
      }
    }
    const std::string path = config.DatabasePath;
    if (AddIfExists("HOST", std::move(config))) {
      Log("Banco padrão configurado: HOST -> " + path);
    } else {
      Log("Nenhum banco encontrado (" + FOptions.DataRoot +
              " não existe e HOST.FDB não localizado)",
          true);
    }
    Log("Total de bancos configurados: " + std::to_string(FCatalogue.Size()));
  }

  const TCatalogueOptions& FOptions;
  const TLogProc& FLog;
  TCatalogue FCatalogue;
};

}  // namespace

const TDatabaseConfig* TCatalogue::Find(const std::string& AName) const {
  auto it = FEntries.find(AName);
  return it == FEntries.end() ? nullptr : &it->second;
}

void TCatalogue::Add(const std::string& AName, TDatabaseConfig AConfig) {
  FEntries.emplace(AName, std::move(AConfig));
}

TCatalogue DiscoverDatabases(const TCatalogueOptions& AOptions, const TLogProc& ALog) {
  return TDiscovery(AOptions, ALog).Run();
}

void LogDatabaseList(const TCatalogue& ACatalogue, const TLogProc& ALog) {
  if (!ALog) return;
  for (const auto& [name, config] : ACatalogue) {
    ALog("  - " + name + ": " + config.Server + ":" + std::to_string(config.Port) + " -> " +
             config.DatabasePath,
         false);
  }
}

}  // namespace vantiso
