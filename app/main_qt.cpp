// The tray program on Linux: refuses to run twice on the machine, then runs the main window in
// the tray until its menu's "Sair". SIGTERM, SIGINT and SIGHUP (a desktop log-out, Ctrl+C, a
// closed terminal) take the same way out as "Sair".
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

#include "platform/firebird/fb_connection.h"
#include "platform/os/system.h"
#include "shell/program_entry.h"
#include "shell/qt/form_servidor.h"
#include "shell/qt/stop_signals.h"
#include "shell/single_instance.h"

namespace {

int RunProgram(int argc, char** argv) {
  // Taken before anything else, so a second start creates no window, tray icon or service.
  vantiso::TSingleInstanceGuard guard(vantiso::kSingleInstanceName);

  vantiso::RaiseOpenFileLimit();
  QApplication app(argc, argv);
  vantiso::PrepararAplicacao();

  std::unique_ptr<vantiso::TFormServidor> form;
  // Signals received before the event loop runs wait in the pipe until it does.
  vantiso::TStopSignals stopSignals([&form](int) {
    if (form) {
      form->Modelo().MenuSairClick();
    } else {
      QApplication::closeAllWindows();  // the already-running notice
    }
  });

  vantiso::TProgramSteps steps;
  steps.ShowNotice = [](const std::string& AText) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vantiso"),
                    QString::fromStdString(AText), QMessageBox::Ok);
    box.exec();
  };
  steps.RunWindow = [&form] {
    form = std::make_unique<vantiso::TFormServidor>(vantiso::AmbientePadrao());
    QApplication::exec();
  };
  steps.DestroyWindow = [&form] { form.reset(); };
  steps.ReportFailure = [](const std::string& AText) {
    std::fprintf(stderr, "Vantiso: %s\n", AText.c_str());
  };
  return vantiso::ExecutarPrograma(guard, steps);
}

}  // namespace

// Once the window, the service and the instance lock are gone.
int main(int argc, char** argv) { vantiso::EndProcess(RunProgram(argc, argv)); }
