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

// fb_sqlstate, which writes the five-character SQLSTATE of a status vector and its NUL.
using TSqlState = void (*)(char*, const intptr_t*);

struct TLoadedClient {
  TGetMaster GetMaster = nullptr;  // fb_get_master_interface
  std::string Path;                // the file that was loaded, as the system names it
  std::string Version;             // isc_get_client_version's text; empty when it has none
  TSqlState SqlState = nullptr;    // fb_sqlstate; null when the library has none
};

// isc_get_client_version, which writes a text such as "LI-V3.0.11.33703 Firebird 3.0".
using TGetClientVersion = void (*)(char*);

// What AGetVersion writes, or empty without it.
inline std::string ClientVersionText(TGetClientVersion AGetVersion) {
  if (AGetVersion == nullptr) return {};
  char text[256] = {};
  AGetVersion(text);
  text[sizeof text - 1] = '\0';
  return text;
}

// Loads ALibrary and returns its entry point fb_get_master_interface with what it is; the
// library stays loaded. Throws TFailure of kind "EDBAccessException" naming what was tried when
// the library cannot be loaded, or is not a Firebird 3 client library.
TLoadedClient LoadClientLibrary(const std::string& ALibrary);

}  // namespace vantiso::fb
