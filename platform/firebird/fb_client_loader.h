// Loading the Firebird client library at run time: dlopen on Linux (fb_client_loader_posix.cpp),
// LoadLibraryExW on Windows (fb_client_loader_windows.cpp). Internal to fb_client.cpp. Stateless;
// safe from any thread.
#pragma once

#include <firebird/Interface.h>

#include <string>

namespace vantiso::fb {

// "libfbclient.so.2" on Linux, "fbclient.dll" on Windows.
extern const char kClientLibrary[];

using TGetMaster = Firebird::IMaster* (*)();

// Loads ALibrary and returns its entry point fb_get_master_interface; the library stays loaded.
// Throws TFailure of kind "EDBAccessException" naming what was tried when the library cannot be
// loaded, or is not a Firebird 3 client library.
TGetMaster LoadClientLibrary(const std::string& ALibrary);

}  // namespace vantiso::fb
