#include "shell/win32/gdi_objects.h"

#include <cwchar>

namespace vantiso::win32 {

namespace {

// Windows 10's per-monitor calls, looked up at run time so the program still starts on Windows 7
// and 8, where the system's value is all there is.
using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

template <typename TFunction>
TFunction User32Function(const char* AName) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  // The cast through void(*)() keeps GCC's -Wcast-function-type quiet about FARPROC.
  return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(GetProcAddress(user32, AName)));
}

int CALLBACK MarkFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM AFound) {
  *reinterpret_cast<bool*>(AFound) = true;
  return 0;  // one is enough
}

}  // namespace

int DpiOfSystem() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kDpiBase;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDpiBase;
}

int DpiOfWindow(HWND AWindow) {
  static const auto getDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
  if (getDpiForWindow != nullptr && AWindow != nullptr) {
    const UINT dpi = getDpiForWindow(AWindow);
    if (dpi > 0) return static_cast<int>(dpi);
  }
  return DpiOfSystem();
}

SIZE WindowSizeForClient(int AClientWidth, int AClientHeight, DWORD AStyle, DWORD AExStyle,
                         int ADpi) {
  static const auto adjustForDpi =
      User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, AClientWidth, AClientHeight};
  if (adjustForDpi == nullptr ||
      !adjustForDpi(&rect, AStyle, FALSE, AExStyle, static_cast<UINT>(ADpi))) {
    AdjustWindowRectEx(&rect, AStyle, FALSE, AExStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

POINT CentredOnMonitor(HWND AWindow, SIZE ASize) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(AWindow, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  return POINT{area.left + (area.right - area.left - ASize.cx) / 2,
               area.top + (area.bottom - area.top - ASize.cy) / 2};
}

bool FontFamilyExists(const wchar_t* AFamily) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, AFamily, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  EnumFontFamiliesExW(screen, &wanted, MarkFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

TFont CreateFontFromList(std::initializer_list<const wchar_t*> AFamilies, int ACharHeight,
                         int AWeight, BYTE ADefaultPitch, int ADpi) {
  LOGFONTW font{};
  // A negative height asks for the character height, without the internal leading.
  font.lfHeight = -Scale(ACharHeight, ADpi);
  font.lfWeight = AWeight;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  font.lfPitchAndFamily = ADefaultPitch;
  for (const wchar_t* family : AFamilies) {
    if (FontFamilyExists(family)) {
      wcsncpy(font.lfFaceName, family, LF_FACESIZE - 1);
      break;
    }
  }
  return TFont(CreateFontIndirectW(&font));
}

}  // namespace vantiso::win32
