/*
 * Loads the library with dlopen and requires fb_get_master_interface in it; a failure of either
 * step becomes a TFailure of kind kKindDbAccess. The handle is not kept, but stays open on success
 * because the returned function pointers lead into the library.
 */
#include <dlfcn.h>

#include <string>

#include "platform/failure.h"
#include "platform/firebird/fb_client_loader.h"
#include "platform/firebird/fb_connection.h"

namespace vantiso::fb {
namespace {

// dlerror clears the error it returns, so this is called once per failure.
std::string LastLoaderError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

}  // namespace

const char kClientLibrary[] = "libfbclient.so.2";

TLoadedClient LoadClientLibrary(const std::string& ALibrary) {
  void* library = dlopen(ALibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    throw TFailure("Cannot load the Firebird client library " + ALibrary + ": " + LastLoaderError(),
                   kKindDbAccess);
  }
  auto getMaster = reinterpret_cast<TGetMaster>(dlsym(library, "fb_get_master_interface"));
  if (getMaster == nullptr) {
    // Read before dlclose, itself a loader call that may replace the pending error.
    std::string reason = LastLoaderError();
    dlclose(library);
    throw TFailure("The library " + ALibrary + " is not a Firebird 3 client library: " + reason,
                   kKindDbAccess);
  }
  TLoadedClient loaded{getMaster, ALibrary, {}};
  // Turns a bare name such as libfbclient.so.2 into the file that holds the entry point; if dladdr
  // fails, Path stays ALibrary.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(getMaster), &info) != 0 && info.dli_fname != nullptr) {
    loaded.Path = info.dli_fname;
  }
  loaded.Version = ClientVersionText(
      reinterpret_cast<TGetClientVersion>(dlsym(library, "isc_get_client_version")));
  loaded.SqlState = reinterpret_cast<TSqlState>(dlsym(library, "fb_sqlstate"));
  return loaded;
}

}  // namespace vantiso::fb

namespace vantiso {

std::string ClientLibraryInstallHint() {
  return "Instale a biblioteca cliente do Firebird 3 ou posterior (Debian: apt install "
         "libfbclient2)";
}

}  // namespace vantiso
