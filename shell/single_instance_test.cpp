#include "shell/single_instance.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <string>

namespace vantiso {

class TSingleInstanceTest : public QObject {
  Q_OBJECT

 private:
  // Its own name per run, so the test never meets a tray program running on the machine.
  const std::string FName = std::string(kSingleInstanceName) + ".test." + std::to_string(getpid());

 private slots:
  void secondTakeIsRefusedWhileTheFirstHolds() {
    TSingleInstanceGuard first(FName);
    QVERIFY(first.Held());
    QVERIFY(!first.AlreadyRunning());

    TSingleInstanceGuard second(FName);
    QVERIFY(second.AlreadyRunning());
    QVERIFY(!second.Held());
    // The refused one gives nothing back: the first still holds.
    second.Release();
    TSingleInstanceGuard third(FName);
    QVERIFY(third.AlreadyRunning());
  }

  void takeAfterReleaseSucceeds() {
    {
      TSingleInstanceGuard first(FName);
      QVERIFY(first.Held());
      first.Release();
      first.Release();  // a second release does nothing
      TSingleInstanceGuard second(FName);
      QVERIFY(second.Held());
    }
    // Destruction releases too.
    TSingleInstanceGuard again(FName);
    QVERIFY(again.Held());
  }

  void aChildProcessMeetsTheGuard() {
    TSingleInstanceGuard mine(FName);
    QVERIFY(mine.Held());
    const pid_t child = fork();
    if (child == 0) {
      // The inherited descriptor is closed on exec only, so the child sees the name as taken by
      // its parent's socket and must not get it either way.
      TSingleInstanceGuard other(FName);
      _exit(other.AlreadyRunning() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  void programNameIsTheMachineWideOne() {
    QCOMPARE(std::string(kSingleInstanceName), std::string("Global\\BrivantaVantiso"));
  }
};

}  // namespace vantiso

QTEST_APPLESS_MAIN(vantiso::TSingleInstanceTest)
#include "single_instance_test.moc"
