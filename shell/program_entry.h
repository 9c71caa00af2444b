// The tray program's entry around its window, the same on every platform: the single-instance
// guard's answer, the already-running notice, the window's run, then the guard released before
// the window is destroyed. The toolkit supplies the steps. Runs on the user-interface thread.
#pragma once

#include <functional>
#include <string>

#include "shell/single_instance.h"

namespace vantiso {

struct TProgramSteps {
  // The information box with the caption "Vantiso" and one OK button; returns when dismissed.
  std::function<void(const std::string& AText)> ShowNotice;
  // Creates the main window (its start-up runs) and runs the message loop until it closes.
  std::function<void()> RunWindow;
  // The end-of-program clean-up: destroys the main window with its service object.
  std::function<void()> DestroyWindow;
  // Where a failure that ended the window's run is reported.
  std::function<void(const std::string& AText)> ReportFailure;
};

// Exit code 0 on both regular ways out (another instance runs; the window closed), 1 when the
// window's run ended with a failure. The guard is released on every path before the window is
// destroyed, so a new start may pass it while this one still stops its service.
int ExecutarPrograma(TSingleInstanceGuard& AGuard, const TProgramSteps& ASteps);

}  // namespace vantiso
