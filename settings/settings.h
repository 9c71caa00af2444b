// The service's settings, read once each time they are needed (each service object reads them at
// construction, so a restart picks up a change) from vantiso.ini in the machine's configuration
// folders, where an administrator sets them for every user, and then from the one in the user's
// own folder, whose keys win. A plain value. What the files hold that the service cannot take as
// written (a section or key it does not know, a number out of its range, a domain written as an
// address) is kept as warnings, each naming its file and line and what is used instead, so that
// the log, vantiso-server --check and the window all say the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

// A key the settings files may hold, in its section.
struct TSettingsKey {
  std::string_view Section;
  std::string_view Key;
};

// Every key the service reads, section by section: a name not listed here is a mistake. The
// README's table, the manual page and the settings templates list exactly these
// (settings_keys_test holds them to it).
inline constexpr TSettingsKey kSettingsKeys[] = {
    {"SERVICO", "DOMINIO_PERMITIDO"},
    {"SERVICO", "LIMITE_RESPOSTA_MB"},
    {"SERVICO", "ENDERECO_PORTAL"},
    {"SERVICO", "SOMENTE_LOCAL"},
    {"BANCO", "USUARIO"},
    {"BANCO", "SENHA"},
    {"BANCO", "CONEXOES_POR_BANCO"},
    {"LOGS", "SENHA_HASH"},
    {"LOGS", "ARQUIVO"},
};

// [SERVICO] LIMITE_RESPOSTA_MB: its default, and the least it may be.
inline constexpr int kDefaultMaxAnswerMiB = 256;
inline constexpr int kMinMaxAnswerMiB = 1;

// [BANCO] CONEXOES_POR_BANCO: its default, and the range a value is clamped to. Four statements
// at once per database keep a dashboard's queries from queueing behind each other, for at most
// four attachments per desktop on the database server.
inline constexpr int kDefaultConnectionsPerDatabase = 4;
inline constexpr int kMaxConnectionsPerDatabase = 16;

// One mistake in a settings file: where it is, what is wrong with it and what the service does
// instead.
struct TSettingsWarning {
  std::string File;
  int Line = 0;  // from 1
  // What the line says: "KEY=value" for a value the service could not take as written; the key
  // alone for a key it does not read, whose value is never repeated (it may be a password); the
  // header ("[NAME]") for a section.
  std::string Subject;
  std::string Problem;  // "fora do intervalo de 1 a 16"
  std::string Instead;  // "usando 16, o máximo", "ignorada"
  // "Aviso: FILE, linha N: SUBJECT: PROBLEM; INSTEAD", the text every consumer prints.
  std::string Text() const;
};

struct TSettings {
  // [SERVICO] DOMINIO_PERMITIDO: lower-cased, a leading "." dropped. Written as an address (with a
  // scheme, a port, a path or a leading "*."), its host name; a value that holds no host name
  // counts as empty. Empty: only localhost and 127.0.0.1 are allowed.
  std::string AllowedDomain;
  // [SERVICO] ENDERECO_PORTAL. Empty: the portal actions do nothing.
  std::string PortalAddress;
  // [SERVICO] LIMITE_RESPOSTA_MB: the largest answer a query may build, in MiB. Default: 256
  // (also for a value that is not a whole number); a value below 1 counts as 1.
  int MaxAnswerMiB = kDefaultMaxAnswerMiB;
  // [SERVICO] SOMENTE_LOCAL: "1" listens on the loopback addresses only (127.0.0.1 and ::1).
  // Absent, empty or "0": every address. Any other value counts as "1", since whoever wrote it
  // meant to restrict, with a warning. Default: false.
  bool LoopbackOnly = false;
  // [BANCO] USUARIO. Default: "SYSDBA".
  std::string DbUserName = "SYSDBA";
  // [BANCO] SENHA. Default: empty.
  std::string DbPassword;
  // [BANCO] CONEXOES_POR_BANCO: the most statements that run at once on one database, each on a
  // connection of its own. Clamped to 1..kMaxConnectionsPerDatabase; a value that is not a whole
  // number gives the default.
  int ConnectionsPerDatabase = kDefaultConnectionsPerDatabase;
  // [LOGS] SENHA_HASH: salted slow hash of the log-view password. Empty: the log view cannot be
  // unlocked.
  std::string LogPasswordHash;
  // [LOGS] ARQUIVO: also write every log line to a file a day (platform/os/log_file.h), in
  // DefaultLogFolder(). Absent, empty or "0": no file; any other value: the file (with a warning
  // unless it is "1"). Default: false.
  bool LogToFile = false;
  // The files found and read, in the order read (the last one's keys win).
  std::vector<std::string> FilesRead;
  // The file [BANCO] SENHA was taken from; empty when none sets it.
  std::string PasswordFile;
  // The mistakes found, file by file in the order read, line by line. A value is judged in the
  // file whose value is used; names (sections, keys, repetitions) in every file.
  std::vector<TSettingsWarning> Warnings;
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
// files are skipped; none found gives the defaults. An empty value gives the key's default.
TSettings LoadSettings(const std::vector<std::string>& AFiles);
TSettings LoadSettings(const std::string& AFileName);
// Why AFile, named on a command line (--config), cannot be the settings file: it does not exist,
// is a folder, or cannot be read (the system's reason). Empty when it can be read. A file named
// on purpose that is not there is a wrong path, never a reason to run on the defaults.
std::string SettingsFileProblem(const std::string& AFile);

}  // namespace vantiso
