// The tray program on Windows: refuses to run twice on the machine, then runs the main window in
// the tray until its menu's "Sair". It takes no command-line arguments.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <memory>
#include <stdexcept>

#include "platform/firebird/fb_connection.h"
#include "platform/os/windows_com.h"
#include "platform/os/windows_text.h"
#include "shell/program_entry.h"
#include "shell/single_instance.h"
#include "shell/win32/form_servidor.h"
#include "shell/window_model.h"

namespace {

void Caixa(const std::string& AText, UINT AStyle) {
  MessageBoxW(nullptr, vantiso::WideFromUtf8(AText).c_str(),
              vantiso::WideFromUtf8(vantiso::janela::kTitulo).c_str(), AStyle);
}

int RunProgram(HINSTANCE AInstance) {
  // Taken before anything else, so a second start creates no window, tray icon or service.
  vantiso::TSingleInstanceGuard guard(vantiso::kSingleInstanceName);
  // The shell's objects (the auto-start shortcut, opening the portal) need COM on this thread, in
  // a single-threaded apartment as the shell expects of a window's thread.
  vantiso::TComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  std::unique_ptr<vantiso::win32::TFormServidor> form;
  vantiso::TProgramSteps steps;
  steps.ShowNotice = [](const std::string& AText) { Caixa(AText, MB_OK | MB_ICONINFORMATION); };
  steps.RunWindow = [&form, AInstance] {
    form = std::make_unique<vantiso::win32::TFormServidor>(AInstance,
                                                           vantiso::TWindowEnvironment::Defaults());
    // An installer that closes the program through the Restart Manager (in every session, as an
    // upgrade run as the system does) starts it again once the files are replaced; a crash, a
    // hang or a reboot does not.
    RegisterApplicationRestart(L"", RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (form->PreTranslateMessage(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  };
  steps.DestroyWindow = [&form] { form.reset(); };
  steps.ReportFailure = [](const std::string& AText) { Caixa(AText, MB_OK | MB_ICONERROR); };
  return vantiso::ExecutarPrograma(guard, steps);
}

}  // namespace

// Once the window, the service, COM and the instance lock are gone.
int WINAPI WinMain(HINSTANCE AInstance, HINSTANCE, LPSTR, int) {
  vantiso::EndProcess(RunProgram(AInstance));
}
