// The queries that need the Win32 API. Text crosses it as UTF-16 (the …W calls) and is handed
// on as UTF-8.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform/os/system.h"
#include "platform/os/windows_text.h"

namespace vantiso {
namespace {

// The variable's value, or empty when it is unset.
std::wstring Environment(const wchar_t* AName) {
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(AName, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length);
  }
}

}  // namespace

const char kConfigFolderName[] = "Vantiso";
const char kDefaultSettingsFileHint[] = "%APPDATA%\\Vantiso\\vantiso.ini";

std::string ProgramPath() {
  // GetModuleFileNameW cuts the name to the buffer without failing; a name that fills it may have
  // been cut.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Utf8FromWide(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostName() {
  const std::wstring name = Environment(L"COMPUTERNAME");
  if (!name.empty()) return Utf8FromWide(name);
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(buffer, &length)) return {};
  return Utf8FromWide(std::wstring(buffer, length));
}

std::string TimeSeparator() {
  // The user's regional settings are read once; the window shows times for the whole run.
  static const std::string separator = [] {
    wchar_t buffer[8] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, buffer, 8);
    // The length counts the terminating null.
    return length > 1 ? Utf8FromWide(std::wstring(buffer, length - 1)) : std::string(":");
  }();
  return separator;
}

std::string ConfigFolder() { return Utf8FromWide(Environment(L"APPDATA")); }

std::vector<std::string> MachineConfigFolders() {
  std::string folder = Utf8FromWide(Environment(L"ProgramData"));
  if (folder.empty()) folder = "C:\\ProgramData";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return {folder};
}

std::string DefaultLogFolder() {
  return Utf8FromWide(Environment(L"LOCALAPPDATA")) + "\\Vantiso\\logs\\";
}

const char kTextLineEnd[] = "\r\n";

std::string DefaultDataRoot() { return "C:\\ZKR\\"; }

std::string DefaultRootFallbackFile() { return "C:\\HOST.FDB"; }

std::tm LocalTime(std::time_t ATime) {
  std::tm local{};
  localtime_s(&local, &ATime);
  return local;
}

// Sockets and files are kernel handles here, with no per-process soft limit to raise.
void RaiseOpenFileLimit() {}

// The process heap serves blocks of about 1 MiB and more straight from VirtualAlloc and releases
// them when freed.
void ReturnLargeBlocksToSystem() {}

}  // namespace vantiso
