// TDatabaseConfig is one catalogue entry's connection settings, read once from a database
// folder (and its optional conexao.ini) while the service object is built; read-only afterwards,
// so any thread may read it without a lock.
#pragma once

#include <string>

#include "platform/os/path.h"

namespace vantiso {

// The database credentials, the same for every database (from the service's settings file).
struct TDbCredentials {
  std::string UserName = "SYSDBA";
  std::string Password;
};

class TDatabaseConfig {
 public:
  // APath: the database folder, with or without a trailing separator. Reads APath/conexao.ini when
  // it exists as a file; does not check that the database file exists.
  TDatabaseConfig(const std::string& APath, const TDbCredentials& ACredentials);

  std::string DatabasePath;
  std::string Server = "localhost";
  int32_t Port = 3050;
  std::string UserName;
  std::string Password;
};

}  // namespace vantiso
