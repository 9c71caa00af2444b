#include "shell/qt/stop_signals.h"

#include <signal.h>

#include <QtTest>
#include <vector>

namespace vantiso {

class TStopSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void eachSignalReachesTheEventLoopAndHandlersAreRestored() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction before {};
      sigaction(signal, nullptr, &before);
      {
        std::vector<int> received;
        TStopSignals stop([&received](int ASignal) { received.push_back(ASignal); });
        raise(signal);
        // Not in the handler: only once the event loop runs.
        QVERIFY(received.empty());
        QTRY_COMPARE(received, std::vector<int>{signal});
        // Two at once are both delivered.
        raise(signal);
        raise(signal);
        QTRY_COMPARE(received.size(), std::size_t{3});
      }
      struct sigaction after {};
      sigaction(signal, nullptr, &after);
      QCOMPARE(reinterpret_cast<void*>(after.sa_handler),
               reinterpret_cast<void*>(before.sa_handler));
    }
  }

  void onlyOneAtATime() {
    TStopSignals first([](int) {});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TStopSignals([](int) {}));
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TStopSignalsTest)
#include "stop_signals_test.moc"
