#include "shell/win32/browser_launch.h"

#include "platform/os/windows_text.h"
#include "platform/text/text.h"

namespace vantiso {

namespace {

bool IsPlainWebAddress(const std::string& AAddress) {
  const std::string lower = AsciiLower(AAddress.substr(0, 8));
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return false;
  for (const unsigned char c : AAddress) {
    if (c <= 0x20 || c == 0x7F || c == '"') return false;
  }
  return true;
}

std::wstring SystemRundll32() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"rundll32.exe";
  return std::wstring(folder, length) + L"\\rundll32.exe";
}

}  // namespace

bool AbrirNoNavegador(const std::string& AAddress, const std::wstring& AOpener) {
  if (!IsPlainWebAddress(AAddress)) return false;
  const std::wstring opener = AOpener.empty() ? SystemRundll32() : AOpener;
  std::wstring commandLine =
      L"\"" + opener + L"\" url.dll,FileProtocolHandler " + WideFromUtf8(AAddress);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Inheritance off: the new process gets none of this process's handles, whatever flags the
  // libraries gave them.
  if (!CreateProcessW(opener.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace vantiso
