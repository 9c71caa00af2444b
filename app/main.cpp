// The tray program: refuses to run twice on the machine, then runs the main window in the tray
// until its menu's "Sair". SIGTERM, SIGINT and SIGHUP (a desktop log-out, Ctrl+C, a closed
// terminal) take the same way out as "Sair".
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

#include "platform/os/system.h"
#include "shell/form_servidor.h"
#include "shell/single_instance.h"
#include "shell/stop_signals.h"

int main(int argc, char** argv) {
  // Taken before anything else, so a second start creates no window, tray icon or service.
  vantiso::TSingleInstanceGuard guard(vantiso::kSingleInstanceName);

  vantiso::RaiseOpenFileLimit();
  QApplication app(argc, argv);
  vantiso::PrepararAplicacao();

  std::unique_ptr<vantiso::TFormServidor> form;
  // Signals received before the event loop runs wait in the pipe until it does.
  vantiso::TStopSignals stopSignals([&form](int) {
    if (form) {
      form->MenuSairClick();
    } else {
      QApplication::closeAllWindows();  // the already-running notice
    }
  });

  if (guard.AlreadyRunning()) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Vantiso"),
                    QStringLiteral("O Vantiso já está em execução.\r\n"
                                   "Procure o ícone na bandeja do sistema (ao lado do relógio)."),
                    QMessageBox::Ok);
    box.exec();
    return 0;
  }

  int exitCode = 0;
  try {
    form = std::make_unique<vantiso::TFormServidor>();
    QApplication::exec();
  } catch (const std::exception& AError) {
    std::fprintf(stderr, "Vantiso: %s\n", AError.what());
    exitCode = 1;
  }
  // The guard goes before the window: a new start may pass it while this one is still stopping
  // its service (and then finds the port taken for a moment).
  guard.Release();
  form.reset();
  return exitCode;
}
