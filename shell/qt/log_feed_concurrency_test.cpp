// Many threads log at once while the user-interface thread flushes, as the HTTP connection
// threads do; run under ThreadSanitizer too. A GoogleTest program with an application object of
// its own rather than a Qt Test one: Qt Test's watchdog thread is torn down at exit through a
// mutex the sanitizer cannot see into, which it reports as a race that is none of ours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/qt/log_view.h"

namespace vantiso {
namespace {

TEST(LogFeedConcurrencyTest, ManyThreadsLogWhileTheViewFlushes) {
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
  EXPECT_LE(taken.size(), std::size_t{kThreads * kLinesEach});
  EXPECT_GE(taken.size(), std::size_t{TLogPendente::kMaxLines});
  std::vector<int> lastOfThread(kThreads, -1);
  std::set<std::string> seen;
  for (const auto& line : taken) {
    ASSERT_TRUE(seen.insert(line).second) << line;
    const auto message = line.substr(line.find(" - ") + 3);
    const bool isError = message.rfind("[ERRO] ", 0) == 0;
    const auto body = isError ? message.substr(7) : message;
    const int thread = std::stoi(body.substr(1, body.find(' ') - 1));
    const int index = std::stoi(body.substr(body.find(' ') + 1));
    EXPECT_EQ(isError, index % 2 == 0) << line;
    ASSERT_GT(index, lastOfThread[static_cast<std::size_t>(thread)]) << line;
    lastOfThread[static_cast<std::size_t>(thread)] = index;
  }
}

TEST(LogFeedConcurrencyTest, FlushIntoTheViewWhileThreadsLog) {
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
    EXPECT_LE(view.document()->blockCount(), kMaxViewLines);
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  threads.clear();
  DescarregarLog(&list, view);
  EXPECT_EQ(view.document()->blockCount(), kMaxViewLines);
}

}  // namespace
}  // namespace vantiso
