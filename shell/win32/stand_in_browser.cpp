// The UI test's stand-in for the user's browser: the http: protocol's "open" command while the
// test runs. Appends the address it is given to the file named by VANTISO_UI_BROWSER_FILE. A
// window program, so no console shows and takes the foreground from the program under test.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/windows_text.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const std::wstring address = count >= 2 ? arguments[1] : L"";
  LocalFree(arguments);
  const DWORD size = GetEnvironmentVariableW(L"VANTISO_UI_BROWSER_FILE", nullptr, 0);
  if (size == 0 || address.empty()) return 1;
  std::wstring file(size, L'\0');
  file.resize(GetEnvironmentVariableW(L"VANTISO_UI_BROWSER_FILE", file.data(), size));
  std::ofstream(std::filesystem::path(file), std::ios::app)
      << vantiso::Utf8FromWide(address) << '\n';
  return 0;
}
