// The service's settings, read from vantiso.ini in the user's configuration folder once each time
// they are needed (each service object reads them at construction, so a restart picks up a
// change). A plain value.
#pragma once

#include <string>
#include <vector>

namespace vantiso {

// [BANCO] CONEXOES_POR_BANCO: its default, and the range a value is clamped to. Four statements
// at once per database keep a dashboard's queries from queueing behind each other, for at most
// four attachments per desktop on the database server.
inline constexpr int kDefaultConnectionsPerDatabase = 4;
inline constexpr int kMaxConnectionsPerDatabase = 16;

struct TSettings {
  // [SERVICO] DOMINIO_PERMITIDO: lower-cased, a leading "." dropped. Empty: only localhost and
  // 127.0.0.1 are allowed.
  std::string AllowedDomain;
  // [SERVICO] ENDERECO_PORTAL. Empty: the portal actions do nothing.
  std::string PortalAddress;
  // [SERVICO] LIMITE_RESPOSTA_MB: the largest answer a query may build, in MiB. Default: 256;
  // a value below 1 counts as 1.
  int MaxAnswerMiB = 256;
  // [SERVICO] SOMENTE_LOCAL: "1" listens on the loopback addresses only (127.0.0.1 and ::1).
  // Absent, empty or "0": every address. Any other value counts as "1", since whoever wrote it
  // meant to restrict. Default: false.
  bool LoopbackOnly = false;
  // [BANCO] USUARIO. Default: "SYSDBA".
  std::string DbUserName = "SYSDBA";
  // [BANCO] SENHA. Default: empty.
  std::string DbPassword;
  // [BANCO] CONEXOES_POR_BANCO: the most statements that run at once on one database, each on a
  // connection of its own. Clamped to 1..kMaxConnectionsPerDatabase.
  int ConnectionsPerDatabase = kDefaultConnectionsPerDatabase;
  // [LOGS] SENHA_HASH: salted slow hash of the log-view password. Empty: the log view cannot be
  // unlocked.
  std::string LogPasswordHash;
  // [LOGS] ARQUIVO: also write every log line to a file a day (platform/os/log_file.h), in
  // DefaultLogFolder(). Absent, empty or "0": no file; any other value: the file. Default: false.
  bool LogToFile = false;
  // The sections the file holds more than once, upper-cased: only the first of each is read.
  std::vector<std::string> RepeatedSections;
};

// $XDG_CONFIG_HOME/vantiso/vantiso.ini, or $HOME/.config/vantiso/vantiso.ini when it is unset;
// %APPDATA%\Vantiso\vantiso.ini on Windows.
std::string DefaultSettingsFile();
// A missing file gives the defaults.
TSettings LoadSettings(const std::string& AFileName);
// Whether others than the owner may read the file (the database password lives there): group or
// other read bits on Linux; on Windows an access list that lets Everyone, Users or Authenticated
// Users read it. False when the file cannot be examined. (settings_privacy_posix.cpp and
// settings_privacy_windows.cpp)
bool IsReadableByOthers(const std::string& AFileName);

}  // namespace vantiso
