// The log view's password dialog ("Acesso aos Logs"), built at run time from an in-memory template
// and shown modally: a label, a text field that shows every character as "*", "OK" (default) and
// "Cancelar" (Escape). User-interface thread only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vantiso::win32 {

// The typed text (UTF-8) after "OK", possibly empty; nothing after "Cancelar", Escape or the
// close box. AOwner is disabled while the dialog is open and may be hidden.
std::optional<std::string> PedirSenha(HINSTANCE AInstance, HWND AOwner);

}  // namespace vantiso::win32
