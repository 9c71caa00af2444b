// The service's settings, read once each time they are needed (each service object reads them at
// construction, so a restart picks up a change) from vantiso.ini in the machine's configuration
// folders, where an administrator sets them for every user, and then from the one in the user's
// own folder, whose keys win. A plain value.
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
  // The files found and read, in the order read (the last one's keys win).
  std::vector<std::string> FilesRead;
  // The file [BANCO] SENHA was taken from; empty when none sets it.
  std::string PasswordFile;
  // The sections a file holds more than once, upper-cased: only the first of each is read.
  struct TRepeatedSection {
    std::string File;
    std::string Section;
  };
  std::vector<TRepeatedSection> RepeatedSections;
};

// $XDG_CONFIG_HOME/vantiso/vantiso.ini, or $HOME/.config/vantiso/vantiso.ini when it is unset;
// %APPDATA%\Vantiso\vantiso.ini on Windows.
std::string DefaultSettingsFile();
// vantiso.ini in the program's folder of each of MachineConfigFolders(), least important first:
// %ProgramData%\Vantiso\vantiso.ini on Windows, /etc/xdg/vantiso/vantiso.ini on Linux.
std::vector<std::string> MachineSettingsFiles();
// What the programs read, least important first: AExplicitFile alone when it is given (a program's
// --config, the Debian package's system service, a test); otherwise MachineSettingsFiles() and
// then DefaultSettingsFile().
std::vector<std::string> SettingsFiles(const std::string& AExplicitFile);
// Reads AFiles in order, key by key: a key a later file sets replaces the earlier value. Missing
// files are skipped; none found gives the defaults.
TSettings LoadSettings(const std::vector<std::string>& AFiles);
TSettings LoadSettings(const std::string& AFileName);
// Whether others than the owner may read the file (the database password lives there): group or
// other read bits on Linux; on Windows an access list that lets Everyone, Users or Authenticated
// Users read it. False when the file cannot be examined. (settings_privacy_posix.cpp and
// settings_privacy_windows.cpp)
bool IsReadableByOthers(const std::string& AFileName);
// Whether others than the administrators may change the file, or replace it through its folder:
// on Linux a file or folder not owned by root, or writable by its group or by others; on Windows
// an access list of the file or its folder that lets Everyone, Users or Authenticated Users write
// (or delete, or change the access list). False when the file cannot be examined.
bool IsWritableByOthers(const std::string& AFileName);

}  // namespace vantiso
