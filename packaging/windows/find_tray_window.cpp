// For the install test under Wine: waits until the tray program's window exists and prints the
// Windows process id that owns it.
//   find-tray-window.exe SECONDS     exit 0 found, 1 not within SECONDS, 2 wrong arguments
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "shell/win32/window_ids.h"

int wmain(int AArgc, wchar_t** AArgv) {
  if (AArgc != 2) return 2;
  const ULONGLONG prazo = GetTickCount64() + 1000ull * std::wcstoul(AArgv[1], nullptr, 10);
  for (;;) {
    if (HWND janela = FindWindowW(vantiso::win32::kClasseJanela, nullptr)) {
      DWORD idProcesso = 0;
      GetWindowThreadProcessId(janela, &idProcesso);
      std::printf("%lu\n", static_cast<unsigned long>(idProcesso));
      return 0;
    }
    if (GetTickCount64() >= prazo) return 1;
    Sleep(100);
  }
}
