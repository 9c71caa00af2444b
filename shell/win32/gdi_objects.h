// Owning handles for the GDI and USER objects the window makes (fonts, brushes, icons, menus), the
// screen-density helpers and the font choice with its fallbacks. Handles belong to the thread that
// made them (the user-interface thread); the helpers keep no state.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <memory>
#include <type_traits>

namespace vantiso::win32 {

struct TGdiObjectDeleter {
  void operator()(HGDIOBJ AObject) const { DeleteObject(AObject); }
};
struct TIconDeleter {
  void operator()(HICON AIcon) const { DestroyIcon(AIcon); }
};
struct TMenuDeleter {
  void operator()(HMENU AMenu) const { DestroyMenu(AMenu); }
};

using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TGdiObjectDeleter>;
using TBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, TGdiObjectDeleter>;
using TPen = std::unique_ptr<std::remove_pointer_t<HPEN>, TGdiObjectDeleter>;
using TIcon = std::unique_ptr<std::remove_pointer_t<HICON>, TIconDeleter>;
using TMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, TMenuDeleter>;

// Selects an object into a device context for one scope and puts the previous one back.
class TSelectObject {
 public:
  TSelectObject(HDC ADc, HGDIOBJ AObject) : FDc(ADc), FPrevious(SelectObject(ADc, AObject)) {}
  ~TSelectObject() { SelectObject(FDc, FPrevious); }
  TSelectObject(const TSelectObject&) = delete;
  TSelectObject& operator=(const TSelectObject&) = delete;

 private:
  HDC FDc;
  HGDIOBJ FPrevious;
};

// A window's device context for one scope.
class TWindowDc {
 public:
  explicit TWindowDc(HWND AWindow) : FWindow(AWindow), FDc(GetDC(AWindow)) {}
  ~TWindowDc() { ReleaseDC(FWindow, FDc); }
  TWindowDc(const TWindowDc&) = delete;
  TWindowDc& operator=(const TWindowDc&) = delete;
  HDC Get() const { return FDc; }

 private:
  HWND FWindow;
  HDC FDc;
};

// The layout is written for 96 dots per inch.
inline constexpr int kDpiBase = 96;

// The dots per inch of the monitor a window is on (per-monitor awareness, Windows 10 1607 and
// later); older systems give the system's value.
int DpiOfWindow(HWND AWindow);
// The system's dots per inch, for what is sized before a window exists.
int DpiOfSystem();

inline int Scale(int AValue, int ADpi) { return MulDiv(AValue, ADpi, kDpiBase); }

// The outer size of a window of this style whose client area is AClientWidth x AClientHeight at
// ADpi.
SIZE WindowSizeForClient(int AClientWidth, int AClientHeight, DWORD AStyle, DWORD AExStyle,
                         int ADpi);

// The top-left corner that centres a window of ASize on the work area of the monitor AWindow is
// on (the primary one when it is on none).
POINT CentredOnMonitor(HWND AWindow, SIZE ASize);

// A font of the first family in AFamilies that the system has; when none is there, the system's
// choice for ADefaultPitch (e.g. FIXED_PITCH | FF_MODERN). ACharHeight is the character height in
// pixels at 96 dpi (9 pt is 12), scaled to ADpi.
TFont CreateFontFromList(std::initializer_list<const wchar_t*> AFamilies, int ACharHeight,
                         int AWeight, BYTE ADefaultPitch, int ADpi);

// Whether the system has a font family of this name (not a substitute).
bool FontFamilyExists(const wchar_t* AFamily);

}  // namespace vantiso::win32
