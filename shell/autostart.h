// The auto-start shortcut, so that the tray program starts with every log-on: on Windows a shell
// shortcut "Vantiso.lnk" in the user's Startup folder, on Linux a desktop entry "Vantiso.desktop"
// in the user's XDG autostart folder (autostart_windows.cpp, autostart_posix.cpp). Written once
// and never replaced. Runs on the user-interface thread during the window's start-up; the
// functions keep no state.
#pragma once

#include <functional>
#include <string>

namespace vantiso {

// Windows: %APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\Vantiso.lnk (an unset APPDATA
// reads as empty, so the path then begins with the separator). Linux:
// $XDG_CONFIG_HOME/autostart/Vantiso.desktop, or $HOME/.config/autostart/Vantiso.desktop when
// XDG_CONFIG_HOME is unset or empty.
std::string AutostartEntryPath();
// The same shortcut for every user of the machine, which a per-machine install writes: Windows:
// %ProgramData%\Microsoft\Windows\Start Menu\Programs\Startup\Vantiso.lnk; Linux:
// Vantiso.desktop in the autostart folder of the most important of MachineConfigFolders()
// (/etc/xdg/autostart).
std::string MachineAutostartEntryPath();

// Writes the shortcut at APath: target ATarget, working folder AFolder, description ADescription
// (on Linux: Exec, Path, Name and Comment; the autostart folder is created when missing). Throws
// TFailure with a message on any failure.
void CriarAtalho(const std::string& APath, const std::string& ATarget, const std::string& AFolder,
                 const std::string& ADescription);

// Makes sure a shortcut lies at APath, reporting through AAdicionarLog. True exactly when it has
// just written it. Any file of that name counts as the shortcut and is left as it is; so does one
// at AMachinePath, the shortcut for every user, beside which the user's own would start the
// program twice. A failure becomes a log line and goes no further.
bool GarantirAtalhoInicializacao(const std::string& APath, const std::string& AExecutable,
                                 const std::function<void(const std::string&)>& AAdicionarLog,
                                 const std::string& AMachinePath = {});

}  // namespace vantiso
