// The database catalogue: which databases the service offers, by name, and how to reach each.
// DiscoverDatabases finds them under the data root once, while the service object is built; the
// resulting TCatalogue is a plain value, read-only afterwards, so any thread may read it.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/database_config.h"
#include "platform/log.h"

namespace vantiso {

struct TCatalogueOptions {
  // With a trailing separator. Its "HOST*" sub-folders, else any sub-folder with a HOST.FDB.
  std::string DataRoot;
  // Taken only when the data root does not exist.
  std::string RootFallbackFile;
  // Folder of the running executable; the last resort of both ways. With a trailing separator.
  std::string ProgramFolder;
  // The process's current folder, looked at last when the data root does not exist. With a
  // trailing separator.
  std::string CurrentFolder;
  TDbCredentials Credentials;
  // This machine's host names and addresses (besides "localhost", 127.0.0.0/8 and ::1): a
  // database on another server is catalogued without looking for its file here.
  std::vector<std::string> MachineNames;
  std::vector<std::string> MachineAddresses;
};

class TCatalogue {
 public:
  // Names compare exactly (case-sensitive): a request must name a database character for
  // character.
  using TEntries = std::unordered_map<std::string, TDatabaseConfig>;

  // Null when no database has that name.
  const TDatabaseConfig* Find(const std::string& AName) const;
  std::size_t Size() const { return FEntries.size(); }
  bool Empty() const { return FEntries.empty(); }
  TEntries::const_iterator begin() const { return FEntries.begin(); }
  TEntries::const_iterator end() const { return FEntries.end(); }

  // Keeps the first entry of a name.
  void Add(const std::string& AName, TDatabaseConfig AConfig);

 private:
  TEntries FEntries;
};

// Whether AServer (a settings file's IP_SERVIDOR) names this machine: "localhost", any
// 127.0.0.0/8 address, ::1, one of AMachineNames (or its first label: "caixa01" for
// "caixa01.loja.local", and the other way round) or one of AMachineAddresses. Letter case and
// blanks around it do not matter; an IPv6 address may be written in brackets.
bool IsThisMachine(const std::string& AServer, const std::vector<std::string>& AMachineNames,
                   const std::vector<std::string>& AMachineAddresses);

// Looks for the databases as the options say and logs each one found or missing, and the total.
// A database file is looked for only where this machine can see it: a HOST folder whose settings
// name another server is catalogued as it stands, and so is one whose file this process may not
// look at; the line that adds it says why its file was not checked. Never throws: a folder whose
// settings cannot be read is logged and left out.
TCatalogue DiscoverDatabases(const TCatalogueOptions& AOptions, const TLogProc& ALog);

// One line per database: "  - NAME: server:port -> path".
void LogDatabaseList(const TCatalogue& ACatalogue, const TLogProc& ALog);

}  // namespace vantiso
