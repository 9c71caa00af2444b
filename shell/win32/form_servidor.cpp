#include "shell/win32/form_servidor.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/os/windows_text.h"
#include "shell/win32/browser_launch.h"
#include "shell/win32/password_dialog.h"
#include "shell/win32/window_ids.h"

namespace vantiso::win32 {

namespace {

constexpr UINT_PTR kIdTimerLog = 1;
// A restart's work ended on its own thread; wParam names the job.
constexpr UINT kMsgTrabalhoConcluido = WM_APP + 2;

// Fixed single border, system menu and minimise only: the window is never resized by the user.
constexpr DWORD kEstiloJanela =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kEstiloEstendido = WS_EX_CONTROLPARENT;

// Places and sizes at 96 dpi, in the window's client area.
struct TLugar {
  int X, Y, Largura, Altura;
};
constexpr TLugar kPanelTopo{0, 0, janela::kLargura, 64};
constexpr TLugar kShapeStatus{16, 22, 20, 20};
constexpr POINT kLabelStatus{48, 12};
constexpr POINT kLabelDetalhe{48, 38};
constexpr int kTopoBotoes = 64;  // PanelBotoes: 0,64, 640 x 48; its buttons sit 10 below its top
constexpr TLugar kBtnReiniciar{16, kTopoBotoes + 10, 150, 28};
constexpr TLugar kBtnAbrirSite{176, kTopoBotoes + 10, 190, 28};
constexpr TLugar kBtnMinimizar{376, kTopoBotoes + 10, 170, 28};
constexpr TLugar kMemoLog{0, janela::kAlturaPaineis, janela::kLargura,
                          janela::kAlturaComLog - janela::kAlturaPaineis};

COLORREF Cor(const TRgb& AColor) { return RGB(AColor.R, AColor.G, AColor.B); }

// Copies AText into a fixed-size field of NOTIFYICONDATAW, cut to fit.
template <std::size_t N>
void CopiarCampo(wchar_t (&ADestino)[N], const std::wstring& AText) {
  wcsncpy(ADestino, AText.c_str(), N - 1);
  ADestino[N - 1] = L'\0';
}

TIcon CarregarIcone(HINSTANCE AInstance, int ASize) {
  HANDLE icon = LoadImageW(AInstance, MAKEINTRESOURCEW(kIdIconePrograma), IMAGE_ICON, ASize, ASize,
                           LR_DEFAULTCOLOR);
  if (icon != nullptr) return TIcon(static_cast<HICON>(icon));
  // Without the resource (a test build), the system's application icon, as an owned copy.
  return TIcon(CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)));
}

}  // namespace

TFormServidor::TFormServidor(HINSTANCE AInstance, TWindowEnvironment AEnvironment)
    : FInstancia(AInstance),
      FPincelBranco(CreateSolidBrush(Cor(janela::kBranco))),
      FPincelLog(CreateSolidBrush(Cor(janela::kFundoLog))),
      FPainel{janela::kVermelho, janela::kIniciando, janela::kCinza, ""} {
  WNDCLASSEXW classe{};
  classe.cbSize = sizeof(classe);
  classe.lpfnWndProc = ProcJanela;
  classe.hInstance = FInstancia;
  classe.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  classe.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  classe.lpszClassName = kClasseJanela;
  // A second window in the same process finds the class registered already.
  if (RegisterClassExW(&classe) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW: " + Win32ErrorText(GetLastError()));
  }
  FMsgTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

  // Hidden at creation; the start-up sequence decides when it shows.
  FJanela = CreateWindowExW(kEstiloEstendido, kClasseJanela, L"", kEstiloJanela, CW_USEDEFAULT,
                            CW_USEDEFAULT, 0, 0, nullptr, nullptr, FInstancia, this);
  if (FJanela == nullptr) {
    throw std::runtime_error("CreateWindowExW: " + Win32ErrorText(GetLastError()));
  }
  try {
    FDpi = DpiOfWindow(FJanela);
    SetWindowTextW(FJanela, WideFromUtf8(janela::LegendaJanela()).c_str());
    CriarComponentes();
    AplicarEscala();

    // A window already gone loses the message; Encerrar joins the thread anyway.
    FAparte = std::make_unique<TAsideWork>([destino = FJanela](std::uint64_t AJob) {
      PostMessageW(destino, kMsgTrabalhoConcluido, static_cast<WPARAM>(AJob), 0);
    });
    FModelo = std::make_unique<TWindowModel>(*this, std::move(AEnvironment));
    FModelo->FormCreate();
  } catch (...) {
    // No destructor runs for a constructor that fails: the same end, by hand.
    Destruir();
    throw;
  }
}

TFormServidor::~TFormServidor() { Destruir(); }

void TFormServidor::Destruir() {
  Encerrar();
  FModelo.reset();
  if (FJanela != nullptr) DestroyWindow(std::exchange(FJanela, nullptr));
}

void TFormServidor::Encerrar() {
  if (FEncerrada) return;
  FEncerrada = true;
  // A restart's thread may still be stopping or building a service object of the model's.
  if (FAparte) FAparte->JoinAll();
  if (FModelo) FModelo->FormDestroy();
  if (FJanela != nullptr) SetTrayIconVisible(false);
}

void TFormServidor::CriarComponentes() {
  const auto filho = [this](const wchar_t* AClasse, const std::string& ATexto, DWORD AEstilo,
                            int AId) {
    return CreateWindowExW(0, AClasse, WideFromUtf8(ATexto).c_str(), WS_CHILD | AEstilo, 0, 0, 0, 0,
                           FJanela, reinterpret_cast<HMENU>(static_cast<INT_PTR>(AId)), FInstancia,
                           nullptr);
  };
  // Creation order is the tab order: the top panel's parts, the buttons, then the log.
  FShapeStatus = filho(L"STATIC", "", WS_VISIBLE | SS_OWNERDRAW, kIdShapeStatus);
  FLabelStatus = filho(L"STATIC", FPainel.Status, WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                       kIdLabelStatus);
  FLabelDetalhe =
      filho(L"STATIC", "", WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, kIdLabelDetalhe);
  FBtnReiniciar = filho(L"BUTTON", janela::kBtnReiniciar, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        kIdBtnReiniciar);
  FBtnAbrirSite = filho(L"BUTTON", janela::kBtnAbrirSite, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        kIdBtnAbrirSite);
  FBtnMinimizar = filho(L"BUTTON", janela::kBtnMinimizar, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        kIdBtnMinimizar);
  // No ES_AUTOHSCROLL would wrap long lines; no WS_HSCROLL keeps the vertical bar alone. Hidden
  // until the log is unlocked.
  FMemoLog = filho(L"EDIT", "",
                   WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                       ES_AUTOHSCROLL | ES_NOHIDESEL,
                   kIdMemoLog);
  FLogView.Attach(FMemoLog);

  FIconeGrande = CarregarIcone(FInstancia, GetSystemMetrics(SM_CXICON));
  FIconePequeno = CarregarIcone(FInstancia, GetSystemMetrics(SM_CXSMICON));
  SendMessageW(FJanela, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(FIconeGrande.get()));
  SendMessageW(FJanela, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(FIconePequeno.get()));
}

void TFormServidor::AplicarEscala() {
  // The new fonts replace the old ones only at the end, once no control uses those any more.
  TFont fonte =
      CreateFontFromList({L"Segoe UI", L"Tahoma"}, 12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, FDpi);
  TFont fonteStatus =
      CreateFontFromList({L"Segoe UI", L"Tahoma"}, 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, FDpi);
  // "Consolas" is missing on some systems (Wine among them); the others are common monospace
  // families, and the last resort is the system's own fixed-pitch choice.
  TFont fonteLog = CreateFontFromList({L"Consolas", L"Lucida Console", L"Courier New"}, 12,
                                      FW_NORMAL, FIXED_PITCH | FF_MODERN, FDpi);

  const auto colocar = [this](HWND AControle, const TLugar& ALugar, HFONT AFonte) {
    SetWindowPos(AControle, nullptr, Escala(ALugar.X), Escala(ALugar.Y), Escala(ALugar.Largura),
                 Escala(ALugar.Altura), SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(AControle, WM_SETFONT, reinterpret_cast<WPARAM>(AFonte), FALSE);
  };
  colocar(FShapeStatus, kShapeStatus, fonte.get());
  colocar(FBtnReiniciar, kBtnReiniciar, fonte.get());
  colocar(FBtnAbrirSite, kBtnAbrirSite, fonte.get());
  colocar(FBtnMinimizar, kBtnMinimizar, fonte.get());
  colocar(FMemoLog, kMemoLog, fonteLog.get());
  SetWindowPos(FLabelStatus, nullptr, Escala(kLabelStatus.x), Escala(kLabelStatus.y), 0, 0,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(FLabelDetalhe, nullptr, Escala(kLabelDetalhe.x), Escala(kLabelDetalhe.y), 0, 0,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(FLabelStatus, WM_SETFONT, reinterpret_cast<WPARAM>(fonteStatus.get()), FALSE);
  SendMessageW(FLabelDetalhe, WM_SETFONT, reinterpret_cast<WPARAM>(fonte.get()), FALSE);
  DimensionarRotulo(FLabelStatus, fonteStatus.get(), kLabelStatus.x);
  DimensionarRotulo(FLabelDetalhe, fonte.get(), kLabelDetalhe.x);
  FFonte.swap(fonte);
  FFonteStatus.swap(fonteStatus);
  FFonteLog.swap(fonteLog);
  DefinirAlturaCliente(FAlturaCliente96);
  InvalidateRect(FJanela, nullptr, TRUE);
}

// A label reaches to the top panel's right margin, whatever its text: the panel is white behind
// it, and a longer text (the counters grow) is never cut off. Its height is one line of its font.
void TFormServidor::DimensionarRotulo(HWND ALabel, HFONT AFont, int AX) {
  RECT line{0, 0, 0, 0};
  {
    TWindowDc dc(ALabel);
    TSelectObject font(dc.Get(), AFont);
    DrawTextW(dc.Get(), L"Ag", -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  }
  SetWindowPos(ALabel, nullptr, 0, 0, Escala(janela::kLargura - 16 - AX), line.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormServidor::DefinirAlturaCliente(int AAltura96) {
  FAlturaCliente96 = AAltura96;
  const SIZE size = WindowSizeForClient(Escala(janela::kLargura), Escala(AAltura96), kEstiloJanela,
                                        kEstiloEstendido, FDpi);
  // The top-left corner stays and the window grows downwards, unless that would take it past the
  // bottom of its monitor's work area (the log opened on a small screen): then it moves up.
  RECT rect{};
  GetWindowRect(FJanela, &rect);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(FJanela, MONITOR_DEFAULTTONEAREST), &monitor);
  LONG top = rect.top;
  if (top + size.cy > monitor.rcWork.bottom) {
    top = std::max(monitor.rcWork.top, monitor.rcWork.bottom - size.cy);
  }
  SetWindowPos(FJanela, nullptr, rect.left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TFormServidor::PreTranslateMessage(MSG& AMessage) {
  return FJanela != nullptr && IsWindowVisible(FJanela) && IsDialogMessageW(FJanela, &AMessage);
}

// ---- what the model asks

void TFormServidor::ShowStatus(const TStatusPanel& APanel) {
  const TStatusPanel anterior = std::exchange(FPainel, APanel);
  // Four refreshes a second: only what changed is set and redrawn.
  if (APanel.Luz != anterior.Luz) InvalidateRect(FShapeStatus, nullptr, TRUE);
  if (APanel.Status != anterior.Status) {
    SetWindowTextW(FLabelStatus, WideFromUtf8(APanel.Status).c_str());
  } else if (APanel.CorStatus != anterior.CorStatus) {
    InvalidateRect(FLabelStatus, nullptr, TRUE);
  }
  if (APanel.Detalhe != anterior.Detalhe) {
    SetWindowTextW(FLabelDetalhe, WideFromUtf8(APanel.Detalhe).c_str());
  }
}

bool TFormServidor::TrayIcon(DWORD AAction, UINT AFlags, const NOTIFYICONDATAW* AExtra) {
  NOTIFYICONDATAW data{};
  if (AExtra != nullptr) data = *AExtra;
  data.cbSize = sizeof(data);
  data.hWnd = FJanela;
  data.uID = kIdTrayIcon;
  data.uFlags = AFlags;
  data.uCallbackMessage = kMsgTrayIcon;
  data.hIcon = FIconePequeno.get();
  CopiarCampo(data.szTip, FTrayHint);
  return Shell_NotifyIconW(AAction, &data) != FALSE;
}

void TFormServidor::SetTrayHint(const std::string& AHint) {
  FTrayHint = WideFromUtf8(AHint);
  if (FTrayVisivel) TrayIcon(NIM_MODIFY, NIF_TIP);
}

void TFormServidor::SetTrayIconVisible(bool AVisible) {
  if (AVisible == FTrayVisivel) return;
  if (AVisible) {
    // Without a shell (none yet at log-on) the icon comes with its TaskbarCreated message.
    TrayIcon(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
  } else {
    TrayIcon(NIM_DELETE, 0);
  }
  FTrayVisivel = AVisible;
}

void TFormServidor::ShowBalloon(const std::string& ATitle, const std::string& AText,
                                TBalloonKind AKind, int ATimeoutMs) {
  NOTIFYICONDATAW balao{};
  CopiarCampo(balao.szInfoTitle, WideFromUtf8(ATitle));
  CopiarCampo(balao.szInfo, WideFromUtf8(AText));
  balao.dwInfoFlags = AKind == TBalloonKind::Error ? NIIF_ERROR : NIIF_INFO;
  balao.uTimeout = static_cast<UINT>(ATimeoutMs);
  TrayIcon(NIM_MODIFY, NIF_INFO, &balao);
}

void TFormServidor::HideWindow() {
  if (IsWindowVisible(FJanela)) ShowWindow(FJanela, SW_HIDE);
}

void TFormServidor::RestoreWindow() {
  if (!FJaMostrada) {
    RECT rect{};
    GetWindowRect(FJanela, &rect);
    const POINT corner =
        CentredOnMonitor(FJanela, {rect.right - rect.left, rect.bottom - rect.top});
    SetWindowPos(FJanela, nullptr, corner.x, corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    FJaMostrada = true;
  }
  ShowWindow(FJanela, IsIconic(FJanela) ? SW_RESTORE : SW_SHOWNORMAL);
  SetForegroundWindow(FJanela);
  HWND foco = GetFocus();
  if (foco == nullptr || (foco != FJanela && !IsChild(FJanela, foco))) SetFocus(FBtnReiniciar);
}

void TFormServidor::SetLogViewVisible(bool AVisible) {
  ShowWindow(FMemoLog, AVisible ? SW_SHOWNA : SW_HIDE);
  DefinirAlturaCliente(AVisible ? janela::kAlturaComLog : janela::kAlturaPaineis);
  if (AVisible) FLogView.ScrollToEnd();
}

void TFormServidor::SetBusyCursor(bool ABusy) {
  FOcupado = ABusy;
  // WM_SETCURSOR keeps it while the mouse moves; this shows it at once where the mouse is now.
  POINT where{};
  GetCursorPos(&where);
  HWND under = WindowFromPoint(where);
  if (under == FJanela || IsChild(FJanela, under)) {
    SetCursor(LoadCursorW(nullptr, ABusy ? IDC_WAIT : IDC_ARROW));
  }
}

void TFormServidor::StartTimer() {
  SetTimer(FJanela, kIdTimerLog, janela::kIntervaloTimerMs, nullptr);
}

void TFormServidor::StopTimer() { KillTimer(FJanela, kIdTimerLog); }

std::optional<std::string> TFormServidor::AskPassword() { return PedirSenha(FInstancia, FJanela); }

void TFormServidor::ShowMessage(const std::string& AText) {
  MessageBoxW(FJanela, WideFromUtf8(AText).c_str(), WideFromUtf8(janela::kTitulo).c_str(), MB_OK);
}

void TFormServidor::ReportFailure(const std::string& AText) {
  MessageBoxW(FJanela, WideFromUtf8(AText).c_str(), WideFromUtf8(janela::kTitulo).c_str(),
              MB_OK | MB_ICONERROR);
}

void TFormServidor::OpenUrl(const std::string& AAddress) { AbrirNoNavegador(AAddress); }

void TFormServidor::EndProgram() {
  HideWindow();
  PostQuitMessage(0);
}

void TFormServidor::RunAside(std::function<void()> AWork, std::function<void()> ADone) {
  FAparte->Start(std::move(AWork), std::move(ADone));
}

// ---- input and drawing

LRESULT CALLBACK TFormServidor::ProcJanela(HWND AWindow, UINT AMessage, WPARAM AWParam,
                                           LPARAM ALParam) {
  if (AMessage == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(ALParam);
    SetWindowLongPtrW(AWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TFormServidor*>(GetWindowLongPtrW(AWindow, GWLP_USERDATA));
  // Messages before the window has its model, and after the orderly end, go the default way; a
  // close then does nothing (the default would destroy the window under its owner).
  if (form == nullptr || !form->FModelo || form->FEncerrada) {
    if (AMessage == WM_CLOSE) return 0;
    return DefWindowProcW(AWindow, AMessage, AWParam, ALParam);
  }
  try {
    return form->Tratar(AMessage, AWParam, ALParam);
  } catch (const std::exception& AError) {
    // No failure may cross the system's frames; it becomes the application's report.
    form->ReportFailure(AError.what());
    return 0;
  }
}

LRESULT TFormServidor::Tratar(UINT AMessage, WPARAM AWParam, LPARAM ALParam) {
  TWindowModel& modelo = *FModelo;
  switch (AMessage) {
    case WM_COMMAND:
      switch (LOWORD(AWParam)) {
        case kIdBtnReiniciar:
          modelo.BtnReiniciarClick();
          return 0;
        case kIdBtnAbrirSite:
          modelo.BtnAbrirSiteClick();
          return 0;
        case kIdBtnMinimizar:
          modelo.BtnMinimizarClick();
          return 0;
        case kIdMenuAbrir:
          modelo.MenuAbrirClick();
          return 0;
        case kIdMenuAbrirSite:
          modelo.MenuAbrirSiteClick();
          return 0;
        case kIdMenuReiniciar:
          modelo.MenuReiniciarClick();
          return 0;
        case kIdMenuLogs:
          modelo.MenuLogsClick();
          return 0;
        case kIdMenuSair:
          modelo.MenuSairClick();
          return 0;
        default:
          break;
      }
      break;
    case WM_TIMER:
      if (AWParam == kIdTimerLog) modelo.TimerLogTimer();
      return 0;
    case WM_CLOSE:
      // Close box, Alt+F4, the system menu: only after "Sair" does the program end.
      if (modelo.FormCloseQuery()) EndProgram();
      return 0;
    case WM_SYSCOMMAND:
      // The minimise button sends the window to the tray instead of the task bar.
      if ((AWParam & 0xFFF0) == SC_MINIMIZE) {
        modelo.AppMinimize();
        return 0;
      }
      break;
    case kMsgTrayIcon:
      switch (LOWORD(ALParam)) {
        case WM_LBUTTONDBLCLK:
          modelo.TrayIconDblClick();
          return 0;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          PopupTrayPopup();
          return 0;
        default:
          return 0;
      }
    case kMsgTrabalhoConcluido:
      FAparte->Complete(static_cast<std::uint64_t>(AWParam));
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: the service stops in order before that. The Restart
      // Manager (an installer replacing the program's files, in any session) asks with
      // ENDSESSION_CLOSEAPP and waits for the program itself to end.
      if (AWParam != FALSE) {
        Encerrar();
        if ((ALParam & ENDSESSION_CLOSEAPP) != 0) EndProgram();
      }
      return 0;
    case WM_SETCURSOR:
      if (FOcupado) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_PAINT:
      PintarPaineis();
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(ALParam);
      if (item->CtlID == static_cast<UINT>(kIdShapeStatus)) {
        ShapeStatusPaint(*item);
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
      return CorDeControle(reinterpret_cast<HDC>(AWParam), reinterpret_cast<HWND>(ALParam));
    case WM_DPICHANGED: {
      FDpi = HIWORD(AWParam);
      AplicarEscala();
      // The suggested place keeps the window under the mouse; the size is ours, from the layout.
      const auto* suggested = reinterpret_cast<const RECT*>(ALParam);
      SetWindowPos(FJanela, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      if (AMessage == FMsgTaskbarCreated && FMsgTaskbarCreated != 0 && FTrayVisivel) {
        // Explorer restarted and forgot every icon: the tray's state is this window's.
        TrayIcon(NIM_ADD, NIF_MESSAGE | NIF_ICON | NIF_TIP);
        return 0;
      }
      break;
  }
  return DefWindowProcW(FJanela, AMessage, AWParam, ALParam);
}

void TFormServidor::PopupTrayPopup() {
  TMenu menu(CreatePopupMenu());
  if (!menu) return;
  const auto item = [&menu](int AId, const char* ATexto) {
    AppendMenuW(menu.get(), MF_STRING, static_cast<UINT_PTR>(AId), WideFromUtf8(ATexto).c_str());
  };
  item(kIdMenuAbrir, janela::kMenuAbrir);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kIdMenuAbrirSite, janela::kMenuAbrirSite);
  item(kIdMenuReiniciar, janela::kMenuReiniciar);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kIdMenuLogs, janela::kMenuLogs);
  AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
  item(kIdMenuSair, janela::kMenuSair);
  SetMenuDefaultItem(menu.get(), kIdMenuAbrir, FALSE);  // drawn in bold

  POINT where{};
  GetCursorPos(&where);
  // Without the foreground the menu would not close when the user clicks elsewhere; the empty
  // message afterwards lets a second right click open it again at once.
  SetForegroundWindow(FJanela);
  const UINT alinhamento =
      GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu.get(), alinhamento | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, where.x, where.y,
                   FJanela, nullptr);
  PostMessageW(FJanela, WM_NULL, 0, 0);
}

void TFormServidor::PintarPaineis() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(FJanela, &paint);
  // PanelTopo is white; PanelBotoes has the window's own background, painted by the class.
  const RECT topo{Escala(kPanelTopo.X), Escala(kPanelTopo.Y),
                  Escala(kPanelTopo.X + kPanelTopo.Largura),
                  Escala(kPanelTopo.Y + kPanelTopo.Altura)};
  FillRect(dc, &topo, FPincelBranco.get());
  EndPaint(FJanela, &paint);
}

void TFormServidor::ShapeStatusPaint(const DRAWITEMSTRUCT& AItem) {
  HDC dc = AItem.hDC;
  FillRect(dc, &AItem.rcItem, FPincelBranco.get());
  TBrush fill(CreateSolidBrush(Cor(FPainel.Luz)));
  TPen outline(CreatePen(PS_SOLID, 1, Cor(janela::kPrata)));
  TSelectObject brush(dc, fill.get());
  TSelectObject pen(dc, outline.get());
  Ellipse(dc, AItem.rcItem.left, AItem.rcItem.top, AItem.rcItem.right, AItem.rcItem.bottom);
}

LRESULT TFormServidor::CorDeControle(HDC ADc, HWND AControl) {
  if (AControl == FMemoLog) {
    // A read-only EDIT asks with WM_CTLCOLORSTATIC too.
    SetTextColor(ADc, Cor(janela::kTextoLog));
    SetBkColor(ADc, Cor(janela::kFundoLog));
    return reinterpret_cast<LRESULT>(FPincelLog.get());
  }
  if (AControl == FLabelStatus || AControl == FLabelDetalhe) {
    SetTextColor(ADc,
                 AControl == FLabelStatus ? Cor(FPainel.CorStatus) : GetSysColor(COLOR_GRAYTEXT));
    SetBkColor(ADc, Cor(janela::kBranco));
    return reinterpret_cast<LRESULT>(FPincelBranco.get());
  }
  return DefWindowProcW(FJanela, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(ADc),
                        reinterpret_cast<LPARAM>(AControl));
}

}  // namespace vantiso::win32
