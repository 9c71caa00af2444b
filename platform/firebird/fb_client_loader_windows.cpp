// fbclient.dll is looked for where an installation puts it: beside the program first (a copy that
// goes with it wins), then in the installed server's folder that the registry names, then in the
// system's usual places. A full path is loaded as it is.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client_check.h"
#include "platform/firebird/fb_client_loader.h"
#include "platform/firebird/fb_connection.h"
#include "platform/os/system.h"
#include "platform/os/windows_text.h"

namespace vantiso::fb {
namespace {

// The installed server's folder (Instances\DefaultInstance), or empty when none is registered.
std::wstring InstalledFolder() {
  const wchar_t* key = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"DefaultInstance", RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"DefaultInstance", RRF_RT_REG_SZ, nullptr,
                   buffer.data(), &size) != ERROR_SUCCESS) {
    return {};
  }
  return buffer.data();
}

// The machine a program file is built for (IMAGE_FILE_MACHINE_*), or 0 when AFile is none.
WORD ProgramFileMachine(const std::wstring& AFile) {
  std::ifstream file(std::filesystem::path(AFile), std::ios::binary);
  char dos[64] = {};
  if (!file.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
  std::uint32_t offset = 0;
  std::memcpy(&offset, dos + 0x3c, sizeof offset);
  char header[6] = {};
  if (!file.seekg(offset) || !file.read(header, sizeof header) ||
      std::memcmp(header, "PE\0\0", 4) != 0) {
    return 0;
  }
  WORD machine = 0;
  std::memcpy(&machine, header + 4, sizeof machine);
  return machine;
}

// Loads the library from the first place that has it, and keeps a line for each that had not.
class TLoader {
 public:
  void Try(const std::string& APlace, const std::wstring& AFile, DWORD AFlags) {
    if (FLibrary != nullptr) return;
    FLibrary = LoadLibraryExW(AFile.c_str(), nullptr, AFlags);
    // Windows 7 without its loader update does not know the search flags.
    if (FLibrary == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
      FLibrary = LoadLibraryExW(AFile.c_str(), nullptr, 0);
    }
    if (FLibrary != nullptr) return;
    std::string why = Win32ErrorText(GetLastError());
    // The usual mistake: the 32-bit client library, which the system only calls a bad format.
    if (AFlags != LOAD_LIBRARY_SEARCH_DEFAULT_DIRS &&
        ProgramFileMachine(AFile) == IMAGE_FILE_MACHINE_I386) {
      why = "a 32-bit library; this program needs the 64-bit one";
    }
    Tried(APlace + " (" + why + ")");
  }
  void Tried(const std::string& ALine) { FTried += (FTried.empty() ? "" : "; ") + ALine; }

  HMODULE Library() const { return FLibrary; }
  const std::string& TriedText() const { return FTried; }

 private:
  HMODULE FLibrary = nullptr;
  std::string FTried;
};

// The major version of a program file's version resource, or -1 when it has none.
int FileMajorVersion(const std::wstring& AFile) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(AFile.c_str(), &ignored);
  if (size == 0) return -1;
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(AFile.c_str(), 0, size, info.data())) return -1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return -1;
  }
  return static_cast<int>(HIWORD(fixed->dwFileVersionMS));
}

constexpr char kWhatToInstall[] =
    "Instale o cliente de 64 bits do Firebird 3, 4 ou 5 (fbclient.dll; o da instalação do "
    "Firebird de 64 bits serve) ou copie-o para a pasta do Vantiso.";

}  // namespace

std::string ClientLibraryWarning(const std::string& AProgramFolder) {
  std::vector<std::string> places{WithTrailingSlash(AProgramFolder) + "fbclient.dll"};
  const std::wstring installed = InstalledFolder();
  if (!installed.empty()) {
    places.push_back(WithTrailingSlash(Utf8FromWide(installed)) + "fbclient.dll");
  }
  std::vector<wchar_t> system(MAX_PATH);
  const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length > 0 && length < system.size()) {
    places.push_back(WithTrailingSlash(Utf8FromWide(std::wstring(system.data(), length))) +
                     "fbclient.dll");
  }
  std::string looked;
  for (const std::string& place : places) {
    const std::wstring file = WideFromUtf8(place);
    const WORD machine = ProgramFileMachine(file);
    if (machine == 0) {
      looked += (looked.empty() ? "" : ", ") + place;
      continue;
    }
    if (machine != IMAGE_FILE_MACHINE_AMD64) {
      return "A biblioteca cliente do Firebird " + place +
             " não é de 64 bits e o Vantiso não poderá usá-la. " + kWhatToInstall;
    }
    const int major = FileMajorVersion(file);
    if (major >= 0 && major < 3) {
      return "A biblioteca cliente do Firebird " + place + " é da versão " + std::to_string(major) +
             ", anterior à 3.0, e o Vantiso não poderá usá-la. " + kWhatToInstall;
    }
    return {};
  }
  return "Nenhuma biblioteca cliente do Firebird (fbclient.dll) encontrada em " + looked +
         "; o Vantiso não poderá consultar os bancos. " + kWhatToInstall;
}

const char kClientLibrary[] = "fbclient.dll";

TLoadedClient LoadClientLibrary(const std::string& ALibrary) {
  TLoader loader;
  // Altered search path: the library's own dependencies are looked for in its folder.
  if (ALibrary.find_first_of("/\\") != std::string::npos) {
    loader.Try(ALibrary, WideFromUtf8(ALibrary), LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    const std::string own = ProgramFolder() + ALibrary;
    loader.Try(own, WideFromUtf8(own), LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::wstring installed = InstalledFolder();
    if (installed.empty()) {
      loader.Tried("no Firebird installation in the registry");
    } else {
      const std::string file = WithTrailingSlash(Utf8FromWide(installed)) + ALibrary;
      loader.Try(file, WideFromUtf8(file), LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    loader.Try("the system folders", WideFromUtf8(ALibrary), LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  if (loader.Library() == nullptr) {
    throw TFailure(
        "Cannot load the Firebird client library " + ALibrary + ": tried " + loader.TriedText(),
        kKindDbAccess);
  }
  FARPROC entry = GetProcAddress(loader.Library(), "fb_get_master_interface");
  if (entry == nullptr) {
    const std::string reason = Win32ErrorText(GetLastError());
    FreeLibrary(loader.Library());
    throw TFailure("The library " + ALibrary + " is not a Firebird 3 client library: " + reason,
                   kKindDbAccess);
  }
  // FARPROC is the loader's untyped function pointer; these have the types the header gives.
  TLoadedClient loaded{reinterpret_cast<TGetMaster>(reinterpret_cast<void*>(entry)), ALibrary, {}};
  std::vector<wchar_t> path(32768);
  const DWORD length =
      GetModuleFileNameW(loader.Library(), path.data(), static_cast<DWORD>(path.size()));
  if (length > 0 && length < path.size())
    loaded.Path = Utf8FromWide(std::wstring(path.data(), length));
  loaded.Version = ClientVersionText(reinterpret_cast<TGetClientVersion>(
      reinterpret_cast<void*>(GetProcAddress(loader.Library(), "isc_get_client_version"))));
  loaded.SqlState = reinterpret_cast<TSqlState>(
      reinterpret_cast<void*>(GetProcAddress(loader.Library(), "fb_sqlstate")));
  return loaded;
}

}  // namespace vantiso::fb

namespace vantiso {

std::string ClientLibraryInstallHint() {
  return "Instale o cliente de 64 bits do Firebird 3, 4 ou 5 (fbclient.dll; o da instalação do "
         "Firebird de 64 bits serve) ou copie-o para a pasta do programa, " +
         ProgramFolder();
}

}  // namespace vantiso
