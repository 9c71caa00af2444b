// The tray program's way out when the desktop asks it to end: SIGTERM (a log-out), SIGINT and
// SIGHUP take the orderly path of "Sair" (guard released, service stopped, exit code 0) instead
// of killing it. Runs the built program without a display.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>

#include "shell/single_instance.h"
#include "testing/child_process.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

TEST(TrayProgram, StopSignalsEndItAsSairDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    {
      // The guard's name is machine-wide: a tray program running here would make this a test of
      // the already-running notice.
      TSingleInstanceGuard probe(kSingleInstanceName);
      if (!probe.Held()) GTEST_SKIP() << "a Vantiso tray program runs on this machine";
    }
    testing::TTempDir home;
    testing::TChildProcess tray({VANTISO_TRAY_PROGRAM},
                                {{"QT_QPA_PLATFORM", "offscreen"},
                                 {"HOME", home.Path()},
                                 {"XDG_CONFIG_HOME", home.Path() + "config"}});
    // The autostart entry is written during the window's start-up, after the stop signals are
    // handled; from then on a signal waits for the event loop.
    const std::string entry = home.Path() + "config/autostart/Vantiso.desktop";
    for (int i = 0; i < 600 && !std::filesystem::exists(entry); ++i) {
      ASSERT_FALSE(tray.Wait(100ms)) << tray.Errors();
    }
    ASSERT_TRUE(std::filesystem::exists(entry)) << tray.Errors();
    EXPECT_TRUE(TSingleInstanceGuard(kSingleInstanceName).AlreadyRunning());

    tray.Signal(signal);
    const std::optional<testing::TExit> exit = tray.Wait(60s);
    ASSERT_TRUE(exit) << "still running after the signal";
    EXPECT_FALSE(exit->Signalled) << "killed by signal " << exit->Code;
    EXPECT_EQ(exit->Code, 0) << tray.Errors();
    EXPECT_TRUE(TSingleInstanceGuard(kSingleInstanceName).Held());
  }
}

}  // namespace
}  // namespace vantiso
