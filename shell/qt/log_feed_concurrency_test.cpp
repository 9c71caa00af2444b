// Many threads log at once while the user-interface thread flushes, as the HTTP connection
// threads do; run under ThreadSanitizer too.
#include <QPlainTextEdit>
#include <QtTest>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/qt/log_view.h"

namespace vantiso {

class TLogFeedConcurrencyTest : public QObject {
  Q_OBJECT

 private slots:
  void manyThreadsLogWhileTheViewFlushes() {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 400;  // 3200 lines: more than the list holds between two flushes
    TLogPendente list;
    std::atomic<int> finished{0};
    std::vector<std::string> taken;

    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&list, &finished, t] {
          for (int i = 0; i < kLinesEach; ++i) {
            RegistrarLog(&list, "t" + std::to_string(t) + " " + std::to_string(i), i % 2 == 0);
          }
          finished.fetch_add(1);
        });
      }
      while (finished.load() < kThreads) {
        for (auto& line : list.TakeAll()) taken.push_back(std::move(line));
        std::this_thread::yield();
      }
    }
    for (auto& line : list.TakeAll()) taken.push_back(std::move(line));

    // Every line arrived whole and at most once, and each thread's lines kept their order. Lines
    // are dropped only while the list is full, and a full list is taken whole, so at least the
    // bound's worth arrives.
    QVERIFY(taken.size() <= std::size_t{kThreads * kLinesEach});
    QVERIFY(taken.size() >= std::size_t{TLogPendente::kMaxLines});
    std::vector<int> lastOfThread(kThreads, -1);
    std::set<std::string> seen;
    for (const auto& line : taken) {
      QVERIFY2(seen.insert(line).second, line.c_str());
      const auto message = line.substr(line.find(" - ") + 3);
      const bool isError = message.rfind("[ERRO] ", 0) == 0;
      const auto body = isError ? message.substr(7) : message;
      const int thread = std::stoi(body.substr(1, body.find(' ') - 1));
      const int index = std::stoi(body.substr(body.find(' ') + 1));
      QCOMPARE(isError, index % 2 == 0);
      QVERIFY(index > lastOfThread[thread]);
      lastOfThread[thread] = index;
    }
  }

  void flushIntoTheViewWhileThreadsLog() {
    TLogPendente list;
    QPlainTextEdit view;
    std::atomic<bool> stop{false};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&list, &stop] {
        while (!stop.load()) RegistrarLog(&list, "request", false);
      });
    }
    for (int tick = 0; tick < 40; ++tick) {
      DescarregarLog(&list, view);
      QVERIFY(view.document()->blockCount() <= kMaxViewLines);
      QTest::qWait(1);
    }
    stop = true;
    threads.clear();
    DescarregarLog(&list, view);
    QCOMPARE(view.document()->blockCount(), kMaxViewLines);
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TLogFeedConcurrencyTest)
#include "log_feed_concurrency_test.moc"
