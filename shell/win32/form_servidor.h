// TFormServidor is the tray program's only window on Windows, drawn with the Win32 API alone: the
// two panels with the status light, labels and buttons, the log view, the tray icon with its hint,
// balloons and menu, the log password dialog. What the window does lives in the TWindowModel it
// owns; this class draws what the model asks and forwards every input to it. Everything runs on
// the user-interface thread, except the restart's work that RunAside moves to a thread of its own.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/aside_work.h"
#include "shell/win32/edit_log_view.h"
#include "shell/win32/gdi_objects.h"
#include "shell/window_model.h"

namespace vantiso::win32 {

class TFormServidor final : public TWindowFront {
 public:
  // Creates the window hidden, with its components, then runs the model's start-up: the program
  // starts in the tray.
  TFormServidor(HINSTANCE AInstance, TWindowEnvironment AEnvironment);
  // Waits for a restart still under way, runs the model's tear-down (timer, service object,
  // pending list), removes the tray icon and destroys the window.
  ~TFormServidor() override;
  TFormServidor(const TFormServidor&) = delete;
  TFormServidor& operator=(const TFormServidor&) = delete;

  HWND Handle() const { return FJanela; }
  TWindowModel& Modelo() { return *FModelo; }
  // For the message loop: Tab and the arrow keys move between the window's buttons. True when the
  // message was handled.
  bool PreTranslateMessage(MSG& AMessage);

  // TWindowFront
  void ShowStatus(const TStatusPanel& APanel) override;
  void SetTrayHint(const std::string& AHint) override;
  void SetTrayIconVisible(bool AVisible) override;
  void ShowBalloon(const std::string& ATitle, const std::string& AText, TBalloonKind AKind,
                   int ATimeoutMs) override;
  void HideWindow() override;
  void RestoreWindow() override;
  void SetLogViewVisible(bool AVisible) override;
  TLogView& LogView() override { return FLogView; }
  void SetBusyCursor(bool ABusy) override;
  void StartTimer() override;
  void StopTimer() override;
  std::optional<std::string> AskPassword() override;
  void ShowMessage(const std::string& AText) override;
  void ReportFailure(const std::string& AText) override;
  void OpenUrl(const std::string& AAddress) override;
  void EndProgram() override;
  void RunAside(std::function<void()> AWork, std::function<void()> ADone) override;

 private:
  static LRESULT CALLBACK ProcJanela(HWND AWindow, UINT AMessage, WPARAM AWParam, LPARAM ALParam);
  LRESULT Tratar(UINT AMessage, WPARAM AWParam, LPARAM ALParam);

  void CriarComponentes();
  // Fonts and places for the current density (FDpi); again after every WM_DPICHANGED.
  void AplicarEscala();
  void DimensionarRotulo(HWND ALabel, HFONT AFont, int AX);
  void DefinirAlturaCliente(int AAltura96);
  int Escala(int AValue) const { return Scale(AValue, FDpi); }

  bool TrayIcon(DWORD AAction, UINT AFlags, const NOTIFYICONDATAW* AExtra = nullptr);
  void PopupTrayPopup();
  void PintarPaineis();
  void ShapeStatusPaint(const DRAWITEMSTRUCT& AItem);
  LRESULT CorDeControle(HDC ADc, HWND AControl);
  void Encerrar();  // the orderly end, shared by the destructor and the end of the session
  void Destruir();  // Encerrar, then the model and the window go

  HINSTANCE FInstancia;
  // Drawing resources; released after the window is destroyed.
  TFont FFonte;        // the window's: "Segoe UI" 9 pt
  TFont FFonteStatus;  // LabelStatus: 12 pt bold
  TFont FFonteLog;     // MemoLog: monospace, character height 12
  TBrush FPincelBranco;
  TBrush FPincelLog;
  TIcon FIconeGrande;
  TIcon FIconePequeno;

  HWND FJanela = nullptr;
  // Children of FJanela, destroyed with it.
  HWND FShapeStatus = nullptr;
  HWND FLabelStatus = nullptr;
  HWND FLabelDetalhe = nullptr;
  HWND FBtnReiniciar = nullptr;
  HWND FBtnAbrirSite = nullptr;
  HWND FBtnMinimizar = nullptr;
  HWND FMemoLog = nullptr;
  TEditLogView FLogView;

  int FDpi = kDpiBase;
  int FAlturaCliente96 = janela::kAlturaPaineis;  // the client height as laid out at 96 dpi
  TStatusPanel FPainel;
  std::wstring FTrayHint;
  bool FTrayVisivel = false;
  bool FOcupado = false;     // a restart is under way: the busy cursor shows over the window
  bool FJaMostrada = false;  // centred on the screen the first time it shows
  bool FEncerrada = false;
  UINT FMsgTaskbarCreated = 0;  // Explorer (re)started: the tray icon must be added again

  std::unique_ptr<TAsideWork> FAparte;
  std::unique_ptr<TWindowModel> FModelo;
};

}  // namespace vantiso::win32
