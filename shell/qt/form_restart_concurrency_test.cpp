// The window's restart with its slow half on a thread of its own, run under ThreadSanitizer too:
// the old service stops and logs, and the new one is built, while the user-interface thread ticks,
// flushes the log and takes more clicks; the completion comes back as a queued call, and a window
// destroyed mid-restart joins the thread first. A GoogleTest program with an application object of
// its own, as the log feed's concurrency test (Qt Test's watchdog thread is no part of this).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "shell/qt/form_servidor.h"

namespace vantiso {
namespace {

class TFormRestartConcurrencyTest : public ::testing::Test {
 protected:
  // A window on a free port with no databases, no tray, no dialogs, whose service objects take a
  // while to build.
  std::unique_ptr<TFormServidor> Form() {
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
    TWindowEnvironment environment = TWindowEnvironment::Defaults();
    environment.Options.Port = 0;
    environment.Options.DataRoot = FDir.filePath(QStringLiteral("ZKR/")).toStdString();
    environment.Options.RootFallbackFile =
        FDir.filePath(QStringLiteral("x/HOST.FDB")).toStdString();
    environment.Options.SettingsFile = FDir.filePath(QStringLiteral("vantiso.ini")).toStdString();
    environment.TrayAvailable = false;
    environment.CreateServer = [this](TServidorLogProc ALogProc, const TServerOptions& AOptions) {
      if (FCreated.fetch_add(1) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return std::make_unique<TFirebirdServer>(std::move(ALogProc), AOptions);
    };
    TDesktopQt desktop;
    desktop.AskPassword = [] { return std::nullopt; };
    desktop.ShowMessage = [](const QString&) {};
    desktop.ReportFailure = [this](const QString&) { ++FFailures; };
    desktop.ShowBalloon = [](QSystemTrayIcon&, const QString&, const QString&,
                             QSystemTrayIcon::MessageIcon, int) {};
    desktop.OpenUrl = [](const QUrl&) {};
    return std::make_unique<TFormServidor>(std::move(environment), std::move(desktop));
  }

  QTemporaryDir FDir;
  std::atomic<int> FCreated{0};
  int FFailures = 0;
};

// Spins the event loop until ADone or five seconds.
template <typename F>
bool SpinUntil(F ADone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ADone() && std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return ADone();
}

TEST_F(TFormRestartConcurrencyTest, RestartsAsideWhileTheWindowTicksAndClicks) {
  auto form = Form();
  for (int round = 0; round < 3; ++round) {
    form->BtnReiniciar->click();
    ASSERT_TRUE(form->Modelo().Reiniciando());
    // Clicks while it runs are ignored; the ticks flush what the stopping service logs.
    for (int i = 0; i < 5; ++i) {
      form->BtnReiniciar->click();
      form->Modelo().TimerLogTimer();
      QApplication::processEvents();
    }
    ASSERT_TRUE(SpinUntil([&form] { return !form->Modelo().Reiniciando(); }));
    ASSERT_NE(form->Modelo().Servidor(), nullptr);
    EXPECT_TRUE(form->Modelo().Servidor()->Active());
  }
  EXPECT_EQ(FCreated.load(), 4);
  EXPECT_EQ(FFailures, 0);
}

TEST_F(TFormRestartConcurrencyTest, AWindowDestroyedMidRestartJoinsItsThread) {
  auto form = Form();
  form->BtnReiniciar->click();
  ASSERT_TRUE(SpinUntil([this] { return FCreated.load() == 2; }));
  form.reset();
  // A completion that was still queued must not reach the destroyed window.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace vantiso
