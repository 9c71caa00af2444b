// The auto-start entry: a desktop entry "Vantiso.desktop" in the user's XDG autostart folder, so
// that the tray program starts with every log-on. Written once and never replaced. Runs on the
// user-interface thread during the window's start-up; the functions keep no state.
#pragma once

#include <functional>
#include <string>

namespace vantiso {

// $XDG_CONFIG_HOME/autostart/Vantiso.desktop, or $HOME/.config/autostart/Vantiso.desktop when
// XDG_CONFIG_HOME is unset or empty.
std::string AutostartEntryPath();

// Writes the entry at APath: Exec ATarget, Path AFolder, Name and Comment ADescription; creates
// the autostart folder when it is missing. Throws TFailure with a message on any failure.
void CriarAtalho(const std::string& APath, const std::string& ATarget, const std::string& AFolder,
                 const std::string& ADescription);

// Makes sure an entry lies at APath, reporting through AAdicionarLog. True exactly when it has
// just written it. Any file of that name counts as the entry and is left as it is. A failure
// becomes a log line and goes no further.
bool GarantirAtalhoInicializacao(const std::string& APath, const std::string& AExecutable,
                                 const std::function<void(const std::string&)>& AAdicionarLog);

}  // namespace vantiso
