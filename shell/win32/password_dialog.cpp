#include "shell/win32/password_dialog.h"

#include <string>

#include "platform/os/windows_text.h"
#include "shell/win32/gdi_objects.h"
#include "shell/win32/window_ids.h"
#include "shell/window_model.h"

namespace vantiso::win32 {

namespace {

// Client area and places in pixels at 96 dpi.
constexpr int kLarguraDialogo = 285;
constexpr int kAlturaDialogo = 115;
constexpr int kAlturaCampo = 23;  // an EDIT's usual height with a 9 pt font
constexpr int kAlturaBotao = 25;

struct TDialogState {
  HINSTANCE Instance = nullptr;
  TFont Font;
  std::wstring Typed;
  bool Accepted = false;
};

// A dialog with no controls of its own: the controls are made in WM_INITDIALOG, at pixel places
// (a template would place them in dialog units, which depend on its font).
struct alignas(4) TTemplate {
  DLGTEMPLATE Header;
  WORD Menu = 0;
  WORD Class = 0;  // the standard dialog class
  WORD Title = 0;  // set in WM_INITDIALOG
};

HWND CreateChild(HWND ADialog, HINSTANCE AInstance, const wchar_t* AClass, const wchar_t* AText,
                 DWORD AStyle, DWORD AExStyle, int AId) {
  return CreateWindowExW(AExStyle, AClass, AText, WS_CHILD | WS_VISIBLE | AStyle, 0, 0, 0, 0,
                         ADialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), AInstance,
                         nullptr);
}

// Places the dialog and its controls for ADpi and gives them the font of that density.
void Layout(HWND ADialog, TDialogState& AState, int ADpi) {
  // The old font goes only once the controls have the new one.
  TFont font =
      CreateFontFromList({L"Segoe UI", L"Tahoma"}, 12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, ADpi);
  const auto s = [ADpi](int AValue) { return Scale(AValue, ADpi); };
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(ADialog, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(ADialog, GWL_EXSTYLE));
  const SIZE size =
      WindowSizeForClient(s(kLarguraDialogo), s(kAlturaDialogo), style, exStyle, ADpi);
  const POINT corner = CentredOnMonitor(ADialog, size);
  SetWindowPos(ADialog, nullptr, corner.x, corner.y, size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);

  HWND label = GetDlgItem(ADialog, kIdRotuloSenha);
  // As wide as the field below it, so the text is never cut; one line of the font high.
  RECT line{0, 0, 0, 0};
  {
    TWindowDc dc(label);
    TSelectObject selected(dc.Get(), font.get());
    DrawTextW(dc.Get(), L"Ag", -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  }
  struct TPlace {
    HWND Control;
    int X, Y, Width, Height;
  };
  const TPlace places[] = {
      {label, s(20), s(20), s(245), line.bottom},
      {GetDlgItem(ADialog, kIdSenha), s(20), s(42), s(245), s(kAlturaCampo)},
      {GetDlgItem(ADialog, IDOK), s(70), s(76), s(75), s(kAlturaBotao)},
      {GetDlgItem(ADialog, IDCANCEL), s(155), s(76), s(75), s(kAlturaBotao)},
  };
  for (const TPlace& place : places) {
    SetWindowPos(place.Control, nullptr, place.X, place.Y, place.Width, place.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(place.Control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  }
  AState.Font.swap(font);
}

void Build(HWND ADialog, TDialogState& AState) {
  SetWindowTextW(ADialog, WideFromUtf8(janela::kDialogoSenha).c_str());
  HINSTANCE instance = AState.Instance;
  CreateChild(ADialog, instance, L"STATIC", WideFromUtf8(janela::kDigiteSenha).c_str(),
              SS_LEFT | SS_NOPREFIX, 0, kIdRotuloSenha);
  HWND field = CreateChild(ADialog, instance, L"EDIT", L"",
                           ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, kIdSenha);
  // The common controls' own password character is a dot; the dialog shows asterisks.
  SendMessageW(field, EM_SETPASSWORDCHAR, L'*', 0);
  CreateChild(ADialog, instance, L"BUTTON", WideFromUtf8(janela::kOk).c_str(),
              BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDOK);
  CreateChild(ADialog, instance, L"BUTTON", WideFromUtf8(janela::kCancelar).c_str(),
              BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL);
  SendMessageW(ADialog, DM_SETDEFID, IDOK, 0);
  Layout(ADialog, AState, DpiOfWindow(ADialog));
  // Opened from the tray, whose menu made this program the foreground one: the user types at
  // once, whatever window was active before.
  SetForegroundWindow(ADialog);
  SetFocus(field);
}

std::wstring ReadField(HWND AField) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(AField)) + 1, L'\0');
  const int length = GetWindowTextW(AField, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return text;
}

INT_PTR CALLBACK DialogProc(HWND ADialog, UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  auto* state = reinterpret_cast<TDialogState*>(GetWindowLongPtrW(ADialog, DWLP_USER));
  switch (AMessage) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(ADialog, DWLP_USER, ALParam);
      Build(ADialog, *reinterpret_cast<TDialogState*>(ALParam));
      return FALSE;  // the focus is set already
    case WM_COMMAND:
      if (state == nullptr) return FALSE;
      if (LOWORD(AWParam) == IDOK) {
        state->Typed = ReadField(GetDlgItem(ADialog, kIdSenha));
        state->Accepted = true;
        EndDialog(ADialog, IDOK);
        return TRUE;
      }
      // Escape and the close box arrive as IDCANCEL too.
      if (LOWORD(AWParam) == IDCANCEL) {
        EndDialog(ADialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DPICHANGED:
      if (state != nullptr) Layout(ADialog, *state, HIWORD(AWParam));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<std::string> PedirSenha(HINSTANCE AInstance, HWND AOwner) {
  TTemplate dialog{};
  dialog.Header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  TDialogState state;
  state.Instance = AInstance;
  DialogBoxIndirectParamW(AInstance, &dialog.Header, AOwner, DialogProc,
                          reinterpret_cast<LPARAM>(&state));
  if (!state.Accepted) return std::nullopt;
  std::string typed = Utf8FromWide(state.Typed);
  // The password leaves no copy behind in this frame's storage.
  SecureZeroMemory(state.Typed.data(), state.Typed.size() * sizeof(wchar_t));
  return typed;
}

}  // namespace vantiso::win32
