// The names a program outside the tray program can use to reach its window: the window class,
// the controls' and menu items' identifiers, the tray icon's callback message. The installers
// and the Win32 UI test rely on them, so they change only together with those.
#pragma once

namespace vantiso::win32 {

// The main window's class; one window of it per running tray program.
inline constexpr wchar_t kClasseJanela[] = L"VantisoFormServidor";

// Child controls of the main window (GetDlgItem).
inline constexpr int kIdShapeStatus = 1001;
inline constexpr int kIdLabelStatus = 1002;
inline constexpr int kIdLabelDetalhe = 1003;
inline constexpr int kIdBtnReiniciar = 1004;
inline constexpr int kIdBtnAbrirSite = 1005;
inline constexpr int kIdBtnMinimizar = 1006;
inline constexpr int kIdMemoLog = 1007;

// Tray menu items; a WM_COMMAND with one of these does what choosing the item does.
inline constexpr int kIdMenuAbrir = 2001;
inline constexpr int kIdMenuAbrirSite = 2002;
inline constexpr int kIdMenuReiniciar = 2003;
inline constexpr int kIdMenuLogs = 2004;
inline constexpr int kIdMenuSair = 2005;

// The password dialog (caption "Acesso aos Logs"): its text field and label; OK and Cancelar are
// IDOK and IDCANCEL.
inline constexpr int kIdSenha = 3001;
inline constexpr int kIdRotuloSenha = 3002;

// The tray icon: its identifier and the message its events arrive with (WM_APP + 1; lParam holds
// the mouse message, e.g. WM_LBUTTONDBLCLK, WM_RBUTTONUP).
inline constexpr unsigned kIdTrayIcon = 1;
inline constexpr unsigned kMsgTrayIcon = 0x8000 + 1;

// The program's icon resource (vantiso.rc names it by this number; the first icon is the one the
// shell shows for the executable).
inline constexpr int kIdIconePrograma = 1;

}  // namespace vantiso::win32
