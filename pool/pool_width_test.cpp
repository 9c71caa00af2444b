#include "pool/pool_width.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using TTime = TPoolWidth::TTimePoint;

constexpr uint64_t kReport = 1;
constexpr uint64_t kPanel = 2;

// Statements that take k times as long when k run at once pay for contention: the width narrows
// to one, a step a statement; statements seen only side by side teach nothing.
TEST(PoolWidth, ContentionNarrowsToOne) {
  TPoolWidth width(4);
  const TTime now{};
  EXPECT_TRUE(width.NeedsAlone(kReport));
  EXPECT_FALSE(width.Finished(kReport, 400ms, 4, true, now)) << "nothing known of it alone";
  EXPECT_FALSE(width.Finished(kReport, 90ms, 1, false, now));
  EXPECT_FALSE(width.NeedsAlone(kReport));
  EXPECT_TRUE(width.Finished(kReport, 500ms, 4, true, now));
  EXPECT_EQ(width.Width(), 3);
  EXPECT_TRUE(width.Finished(kReport, 200ms, 2, true, now));
  EXPECT_TRUE(width.Finished(kReport, 200ms, 2, true, now));
  EXPECT_EQ(width.Width(), 1);
  EXPECT_FALSE(width.Finished(kReport, 500ms, 4, true, now)) << "never below one";
  // Width one: every statement runs alone anyway.
  EXPECT_FALSE(width.NeedsAlone(kPanel));
}

// Statements waiting on the network take about as long side by side: the width stays, and grows
// back while requests queue; the ceiling holds.
TEST(PoolWidth, OverlapKeepsAndWidens) {
  TPoolWidth width(4);
  const TTime now{};
  width.Finished(kPanel, 45ms, 1, false, now);
  EXPECT_FALSE(width.Finished(kPanel, 50ms, 4, false, now));
  EXPECT_EQ(width.Width(), 4);
  width.Finished(kReport, 90ms, 1, false, now);
  width.Finished(kReport, 400ms, 4, true, now);
  EXPECT_EQ(width.Width(), 3);
  EXPECT_FALSE(width.Finished(kPanel, 50ms, 3, false, now)) << "nobody waited: no need";
  EXPECT_TRUE(width.Finished(kPanel, 50ms, 3, true, now));
  EXPECT_EQ(width.Width(), 4);
  EXPECT_FALSE(width.Finished(kPanel, 50ms, 4, true, now));
  EXPECT_EQ(width.Width(), 4);
}

// Narrowed to one, nothing side by side shows whether more would pay: while statements queue,
// one more is tried after the probe time, and kept only while it pays.
TEST(PoolWidth, ANarrowedPoolTriesOneMoreAfterAWhile) {
  TPoolWidth width(2, 30s);
  TTime now{};
  width.Finished(kReport, 90ms, 1, false, now);
  width.Finished(kReport, 300ms, 2, true, now);
  ASSERT_EQ(width.Width(), 1);
  EXPECT_FALSE(width.Finished(kReport, 90ms, 1, true, now + 10s));
  EXPECT_FALSE(width.Finished(kReport, 90ms, 1, false, now + 40s)) << "nobody waits";
  EXPECT_TRUE(width.Finished(kReport, 90ms, 1, true, now + 40s));
  EXPECT_EQ(width.Width(), 2);
  EXPECT_TRUE(width.Finished(kReport, 300ms, 2, true, now + 41s));
  EXPECT_EQ(width.Width(), 1);
}

// A ceiling of one is one statement at a time, whatever the statements show.
TEST(PoolWidth, ACeilingOfOneStaysOne) {
  TPoolWidth width(1, 0s);
  EXPECT_FALSE(width.NeedsAlone(kReport));
  EXPECT_FALSE(width.Finished(kReport, 90ms, 1, true, TTime{} + 1h));
  EXPECT_EQ(width.Width(), 1);
}

// Statements a page builds with other values in them are one statement to the width.
TEST(PoolWidth, StatementsDifferingInValuesOnlyShareTheirShape) {
  const struct {
    const char* First;
    const char* Second;
    bool Same;
  } cases[] = {
      {"SELECT * FROM V WHERE D = '2026-01-05' AND L = 3",
       "SELECT * FROM V WHERE D = 'x''y' AND L = 12.5", true},
      {"SELECT FIRST 10 * FROM T2", "SELECT FIRST 200 * FROM T2", true},
      {"SELECT * FROM T2", "SELECT * FROM T3", false},
      {"SELECT A FROM T", "SELECT B FROM T", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatementShape(c.First) == StatementShape(c.Second), c.Same) << c.First;
  }
  EXPECT_NE(StatementShape(""), 0u);
}

}  // namespace
}  // namespace vantiso
