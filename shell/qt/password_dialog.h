// The modal dialog that asks for the log-view password ("Acesso aos Logs"). Built anew at each
// use and destroyed afterwards; user-interface thread only.
#pragma once

#include <QString>
#include <optional>

namespace vantiso {

// Shows the dialog modally, centred on the screen, with the focus in the password field. The
// typed text when it was closed with "OK" (possibly empty); nothing when it was closed any other
// way (Cancelar, Escape, the close box).
std::optional<QString> ExibirDialogoSenha();

}  // namespace vantiso
