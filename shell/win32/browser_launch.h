// Opening the portal's address in the user's browser from the tray program on Windows, so that
// the browser inherits none of this process's handles. ShellExecuteW may start the browser with
// handle inheritance on, and the client library's database sockets and the listener's sockets
// are inheritable: a browser started from here would keep a database connection alive after the
// service let it go, and the port taken after the program ended. The address goes instead to a
// program started with inheritance off (rundll32 with url.dll's protocol handler, which hands it
// to the shell from a process of its own). Stateless; any thread.
#pragma once

#include <string>

namespace vantiso {

// Starts AOpener (default: the system's rundll32.exe) with "url.dll,FileProtocolHandler" and
// AAddress as its arguments, detached and inheriting no handle. Only http: and https: addresses
// without spaces, quotes or control characters are handed on (the opener reads the rest of its
// command line as the address); false for any other, and when the opener could not be started.
// The outcome of the opening itself is not examined.
bool AbrirNoNavegador(const std::string& AAddress, const std::wstring& AOpener = L"");

}  // namespace vantiso
