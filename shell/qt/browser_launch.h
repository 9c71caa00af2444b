// Opening the portal's address in the desktop's browser from the tray program on Linux, so that
// the browser inherits nothing of this process but standard input, output and error: the client
// library's database sockets and descriptors are not close-on-exec, and a browser that holds them
// would keep a database connection alive after the service let it go. Stateless; any thread.
#pragma once

#include <string>

namespace vantiso {

// Starts AOpener with AAddress as its one argument, detached (this process never waits for it),
// with every descriptor above standard error closed. Returns false when it could not be started;
// the outcome of the opening itself is not examined. AOpener is looked up in PATH.
// Default: "xdg-open", the desktop's way to open an address with the user's browser.
bool AbrirNoNavegador(const std::string& AAddress, const std::string& AOpener = "xdg-open");

}  // namespace vantiso
