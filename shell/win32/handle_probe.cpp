// Stands in for the browser in browser_launch_test: writes to the file named by
// VANTISO_PROBE_FILE whether the handle whose number VANTISO_PROBE_HANDLE gives is open in this
// process ("held" or "free"), then its own command line.
#include <windows.h>

#include <fstream>
#include <string>

namespace {

std::wstring Environment(const wchar_t* AName) {
  const DWORD size = GetEnvironmentVariableW(AName, nullptr, 0);
  if (size == 0) return L"";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(AName, value.data(), size));
  return value;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring file = Environment(L"VANTISO_PROBE_FILE");
  const std::wstring number = Environment(L"VANTISO_PROBE_HANDLE");
  if (file.empty() || number.empty()) return 1;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number the parent passed on.
  const auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(number)));
  DWORD flags = 0;
  const bool held = GetHandleInformation(handle, &flags) != FALSE;
  const std::wstring part = file + L".part";
  {
    std::wofstream out(part.c_str());
    out << (held ? L"held" : L"free") << L'\n' << GetCommandLineW() << L'\n';
  }
  return MoveFileExW(part.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
