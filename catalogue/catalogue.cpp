/*
 * Finds the databases this machine can offer and decides whether a configured server name means
 * this machine. DiscoverDatabases runs a one-time builder that searches the folders under the data
 * root, or a few fixed places when that root does not exist, and moves the finished catalogue out
 * to the caller. Each search step falls back to a wider one only when nothing was found before it.
 * A file that can be checked must exist to be listed, while one on another machine or behind
 * permissions is listed unchecked, with the reason in the log.
 */
#include "catalogue/catalogue.h"

#include <algorithm>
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
    // The name is appended directly, so AFolder must end with a path separator.
    if (FolderExists(AFolder + name)) names.push_back(std::move(name));
  }
  return names;
}

// Only the first four characters count, in any case: "host", "HOST2" and "Hostel" all match.
bool MatchesHostPattern(const std::string& AName) {
  return AsciiUpper(std::string_view(AName).substr(0, 4)) == "HOST";
}

// Without a dot, find gives npos and substr returns the whole name.
std::string_view FirstLabel(std::string_view AName) { return AName.substr(0, AName.find('.')); }

// "127.d.d.d", each part a number up to 255.
bool IsIpv4Loopback(std::string_view AText) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    // The last part has no dot after it; min then ends it at the end of the text, which is also
    // what stops the loop below.
    const std::size_t end = std::min(AText.find('.', start), AText.size());
    const std::string_view part = AText.substr(start, end - start);
    // The length and digit checks come before stoi, so it only sees one to three digits and cannot
    // throw.
    if (part.empty() || part.size() > 3 ||
        part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (end == AText.size()) break;
    start = end + 1;
  }
  return parts == 4;
}

// Discovery builds one catalogue and logs as it goes.
class TDiscovery {
 public:
  // Both arguments are kept as references and must outlive the object.
  TDiscovery(const TCatalogueOptions& AOptions, const TLogProc& ALog)
      : FOptions(AOptions), FLog(ALog) {}

  TCatalogue Run() {
    if (FolderExists(FOptions.DataRoot)) {
      FromDataRoot();
    } else {
      WithoutDataRoot();
    }
    // Moves the catalogue out, so Run is good for one call per object.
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

  // Why the file of a HOST folder's database cannot be looked for from here, or empty when it
  // can: it lives on another machine, or this process may not look where it lies.
  std::string WhyNotChecked(const TDatabaseConfig& AConfig) const {
    // The machine is checked first, because a path on another server says nothing about the local
    // file system.
    if (!IsThisMachine(AConfig.Server, FOptions.MachineNames, FOptions.MachineAddresses)) {
      return "arquivo no servidor " + AConfig.Server + ", não verificado daqui";
    }
    if (PathHiddenByPermissions(AConfig.DatabasePath)) {
      return "sem permissão para ver o arquivo daqui, não verificado";
    }
    return {};
  }

  // The program folder's HOST.FDB as the database "HOST".
  TDatabaseConfig ProgramFolderDatabase() const {
    const std::string folder = WithTrailingSlash(FOptions.ProgramFolder);
    TDatabaseConfig config(folder, FOptions.Credentials);
    config.DatabasePath = folder + "HOST.FDB";
    return config;
  }

  // Searches in three steps: folders named like HOST with their configured paths, then any folder
  // holding its own HOST.FDB, then the program folder. A folder whose configuration throws is
  // logged and skipped, so it does not stop the others.
  void FromDataRoot() {
    const std::string& root = FOptions.DataRoot;
    bool found = false;
    const std::vector<std::string> folders = ListFolders(root);
    for (const std::string& name : folders) {
      if (!MatchesHostPattern(name)) continue;
      try {
        TDatabaseConfig config(root + name, FOptions.Credentials);
        // Copied because config is moved into the catalogue before the path is logged.
        const std::string path = config.DatabasePath;
        // A file that cannot be checked still counts as found, which keeps the wider searches
        // below from running.
        if (const std::string why = WhyNotChecked(config); !why.empty()) {
          FCatalogue.Add(name, std::move(config));
          Log("Banco configurado: " + name + " -> " + path + " (" + why + ")");
          found = true;
        } else if (AddIfExists(name, std::move(config))) {
          Log("Banco configurado: " + name + " -> " + path);
          found = true;
        } else {
          Log("Arquivo não encontrado para " + name + ": " + path, true);
        }
      } catch (const std::exception& e) {
        Log("Erro ao carregar config " + name + ": " + e.what(), true);
      }
    }
    // This goes over all listed folders again, including HOST folders whose configured file was
    // missing; they can still be added through a HOST.FDB of their own.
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
    // The order of preference is the program folder, RootFallbackFile, then the current folder. If
    // none has the file, config keeps the program folder's path and AddIfExists below refuses it.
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

bool IsThisMachine(const std::string& AServer, const std::vector<std::string>& AMachineNames,
                   const std::vector<std::string>& AMachineAddresses) {
  // Lower case on both sides makes the comparisons below ignore case.
  std::string server = AsciiLower(TrimControls(AServer));
  // Strips the brackets of an IPv6 literal, so "[::1]" is compared as "::1".
  if (server.size() >= 2 && server.front() == '[' && server.back() == ']') {
    server = server.substr(1, server.size() - 2);
  }
  if (server == "localhost" || server == "::1" || IsIpv4Loopback(server)) return true;
  for (const std::string& address : AMachineAddresses) {
    if (server == AsciiLower(address)) return true;
  }
  // An address is no name: "10.0.0.9" has no first label to compare.
  const bool isName = std::any_of(server.begin(), server.end(),
                                  [](char AChar) { return AChar >= 'a' && AChar <= 'z'; }) &&
                      server.find(':') == std::string::npos;
  for (const std::string& machine : AMachineNames) {
    const std::string name = AsciiLower(TrimControls(machine));
    if (name.empty() || !isName) continue;
    // A short name matches a full one in either direction: "pc7" and "pc7.lan" are the same
    // machine. Two full names must be equal, so "pc7.lan" does not match "pc7.office".
    if (server == name || server == FirstLabel(name) || FirstLabel(server) == name) return true;
  }
  return false;
}

// The pointer refers to the entry inside the catalogue, so it must not be used after the catalogue
// is gone.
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
  // An empty log function would throw when called, so there is nothing to do without one.
  if (!ALog) return;
  for (const auto& [name, config] : ACatalogue) {
    ALog("  - " + name + ": " + config.Server + ":" + std::to_string(config.Port) + " -> " +
             config.DatabasePath,
         false);
  }
}

}  // namespace vantiso
