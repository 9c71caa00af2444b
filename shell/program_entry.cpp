#include "shell/program_entry.h"

#include <exception>

#include "shell/window_model.h"

namespace vantiso {

int ExecutarPrograma(TSingleInstanceGuard& AGuard, const TProgramSteps& ASteps) {
  if (AGuard.AlreadyRunning()) {
    // No window, tray icon or service object for a second start.
    ASteps.ShowNotice(janela::kJaEmExecucao);
    return 0;
  }
  int exitCode = 0;
  try {
    ASteps.RunWindow();
  } catch (const std::exception& AError) {
    ASteps.ReportFailure(AError.what());
    exitCode = 1;
  }
  AGuard.Release();
  ASteps.DestroyWindow();
  return exitCode;
}

}  // namespace vantiso
