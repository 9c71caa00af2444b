// Small operating-system queries. Stateless; safe from any thread.
#pragma once

#include <string>

namespace vantiso {

// Folder of the running executable, with a trailing "/".
std::string ProgramFolder();
// Full path of the running executable.
std::string ProgramPath();
// The machine's host name (what the window shows as the computer name).
std::string HostName();
// The time separator of the locale's time format (":" in almost every locale).
std::string TimeSeparator();
bool FileExists(const std::string& APath);    // as a file, not a folder
bool FolderExists(const std::string& APath);  // as a folder
std::string CurrentFolder();                  // with a trailing "/"
// The user's configuration folder: $XDG_CONFIG_HOME, or $HOME/.config when it is unset or empty.
std::string ConfigFolder();
// Raises this process's soft limit on open descriptors to its hard limit. The programs call it
// once at start, before any thread: every client connection takes a descriptor, and the usual
// soft limit of 1,024 leaves little room above the listener's 256 connections, the database
// connections and the toolkit's own.
void RaiseOpenFileLimit();

}  // namespace vantiso
