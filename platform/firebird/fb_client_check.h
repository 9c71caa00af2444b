// What an installer says of the Firebird client library that the programs it installs would load
// (Windows only; implemented beside the loader, in fb_client_loader_windows.cpp, with its order
// of places). Stateless; safe from any thread.
#pragma once

#include <string>

namespace vantiso::fb {

// Empty when the first fbclient.dll found, in the order the programs look (AProgramFolder, the
// Firebird installation the registry names, the system folder), is a 64-bit library of version 3
// or later; otherwise one sentence, in the installers' language, saying what is wrong with it (or
// that there is none, and where it was looked for) and what to install.
std::string ClientLibraryWarning(const std::string& AProgramFolder);

}  // namespace vantiso::fb
