// Small operating-system queries. Stateless; safe from any thread. Paths are UTF-8 and folders end
// in the platform's separator (platform/os/path.h); system_posix.cpp and system_windows.cpp hold
// what differs between the platforms, system.cpp the rest.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace vantiso {

// Folder of the running executable, with a trailing separator.
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();
// The computer name the window shows: COMPUTERNAME on Windows, the host name on Linux.
std::string HostName();
// The time separator of the user's regional settings (":" in almost every locale).
std::string TimeSeparator();
bool FileExists(const std::string& APath);    // as a file, not a folder
bool FolderExists(const std::string& APath);  // as a folder
// Whether this process may not look at APath: the file itself or a folder on its way refuses it
// (a database in the database server's own folder, say). Whether it exists is then unknown.
bool PathHiddenByPermissions(const std::string& APath);
// This machine's own network addresses, as text ("192.168.0.5", "fe80::1"), loopback included;
// empty when they cannot be listed. machine_addresses_posix.cpp, machine_addresses_windows.cpp.
std::vector<std::string> MachineAddresses();
std::string CurrentFolder();  // with a trailing separator
// The user's configuration folder: %APPDATA% on Windows; $XDG_CONFIG_HOME on Linux, or
// $HOME/.config when it is unset or empty. Without a trailing separator.
std::string ConfigFolder();
// The machine-wide configuration folders, least important first, without trailing separators:
// %ProgramData% on Windows (C:\ProgramData when unset); on Linux the folders of
// $XDG_CONFIG_DIRS in reverse order (the first one listed matters most), /etc/xdg when it is unset
// or empty.
std::vector<std::string> MachineConfigFolders();
// The program's own folder inside ConfigFolder(): "Vantiso" on Windows, "vantiso" on Linux.
extern const char kConfigFolderName[];
// The settings file's default place as the programs' help names it, in the platform's terms.
extern const char kDefaultSettingsFileHint[];
// Where the daily log files go when [LOGS] ARQUIVO is on: %LOCALAPPDATA%\Vantiso\logs\ on
// Windows; $XDG_STATE_HOME/vantiso/ on Linux, or $HOME/.local/state/vantiso/ when it is unset or
// empty. With a trailing separator.
std::string DefaultLogFolder();
// What ends a line in the text files written for people to read: "\r\n" on Windows, where older
// editors show nothing else as a line break; "\n" on Linux.
extern const char kTextLineEnd[];
// The data root the service looks in: "C:\ZKR\" on Windows, "/srv/ZKR/" on Linux.
std::string DefaultDataRoot();
// The database taken when the data root does not exist: "C:\HOST.FDB" on Windows,
// "/srv/HOST.FDB" on Linux.
std::string DefaultRootFallbackFile();
// ATime as local time; thread-safe, unlike std::localtime.
std::tm LocalTime(std::time_t ATime);
// Raises this process's soft limit on open descriptors to its hard limit. The programs call it
// once at start, before any thread: every client connection takes a descriptor, and the usual
// soft limit of 1,024 leaves little room above the listener's 256 connections, the database
// connections and the toolkit's own.
void RaiseOpenFileLimit();
// Has memory blocks of 1 MiB and more taken from the system and given back to it one by one, so
// that an answer's buffer, once freed, leaves the resident size at once. Without it the C library
// raises that threshold as large blocks come and go and keeps freed blocks in per-thread heaps,
// where requests that gave their rows back (waiting for an answer slot) still hold them.
// Idempotent; the service object calls it. Nothing to do on Windows, whose heap already does this.
void ReturnLargeBlocksToSystem();

}  // namespace vantiso
