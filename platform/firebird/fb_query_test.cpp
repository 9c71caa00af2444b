#include "platform/firebird/fb_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_row.h"
#include "testing/fb_server_fixture.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

// A query that keeps the server busy for seconds: a count over a three-way cross join.
constexpr const char* kSlowCount =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C";

TEST_F(FbServerTest, EveryColumnTypeGetsItsKind) {
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open("SELECT * FROM ALL_TYPES ORDER BY ID");
  const TFbRowView row = query.RowView();
  const std::vector<std::pair<std::string, TFbFieldKind>> expected = {
      {"ID", TFbFieldKind::Int32},
      {"C_SMALLINT", TFbFieldKind::Int32},
      {"C_INTEGER", TFbFieldKind::Int32},
      {"C_BIGINT", TFbFieldKind::Int64},
      {"C_BIGINT_MIN", TFbFieldKind::Int64},
      {"C_NUMERIC92", TFbFieldKind::Double},
      {"C_NUMERIC184", TFbFieldKind::Double},
      {"C_DECIMAL41", TFbFieldKind::Double},
      {"C_FLOAT", TFbFieldKind::Double},
      {"C_DOUBLE", TFbFieldKind::Double},
      {"C_BOOLEAN", TFbFieldKind::Boolean},
      {"C_CHAR10", TFbFieldKind::Text},
      {"C_CHAR5", TFbFieldKind::Text},
      {"C_VARCHAR", TFbFieldKind::Text},
      {"C_OCTETS", TFbFieldKind::Octets},
      {"C_MEMO", TFbFieldKind::Memo},
      {"C_BINARY", TFbFieldKind::Binary},
      {"C_DATE", TFbFieldKind::Date},
      {"C_TIME", TFbFieldKind::Time},
      {"C_TIMESTAMP", TFbFieldKind::Timestamp},
      {"C_ARRAY", TFbFieldKind::Other},
  };
  ASSERT_EQ(query.FieldCount(), static_cast<int>(expected.size()));
  ASSERT_EQ(row.FieldCount(), query.FieldCount());
  for (int i = 0; i < query.FieldCount(); ++i) {
    EXPECT_EQ(query.FieldName(i), expected[i].first);
    EXPECT_EQ(row.Field(i).Kind, expected[i].second) << expected[i].first;
  }
}

// Values as the encoder receives them: text in Windows-1252, fixed-length text trimmed, scaled
// integers divided exactly, fractions of a second dropped. The row view is taken once and sees
// each row as Next brings it; BLOBs come through the query.
TEST_F(FbServerTest, ValuesArriveAsTheirKindsDeliverThem) {
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open("SELECT * FROM ALL_TYPES ORDER BY ID");
  ASSERT_FALSE(query.Eof());
  const TFbRowView row = query.RowView();
  auto date = [&](int AIndex) {
    const TFbDateTime value = row.DateTime(AIndex);
    return std::vector<int>{value.Year, value.Month,  value.Day,
                            value.Hour, value.Minute, value.Second};
  };
  EXPECT_EQ(row.Integer(1), -32768);
  EXPECT_EQ(row.Integer(2), 5);
  EXPECT_EQ(row.Integer(3), INT64_MAX);
  EXPECT_EQ(row.Integer(4), INT64_MIN);
  EXPECT_EQ(row.Double(5), 5.0);
  EXPECT_EQ(row.Double(7), -123.4);
  EXPECT_EQ(row.Double(8), static_cast<double>(0.1f));
  EXPECT_TRUE(row.Boolean(10));
  EXPECT_EQ(row.Bytes(11), "AB");
  EXPECT_EQ(row.Bytes(12), "");
  EXPECT_EQ(row.Bytes(13), "\xE7\xE3o \xE9 \x80  ");
  EXPECT_EQ(row.Bytes(14), std::string_view("\x00\xFF\x7F\x80", 4));
  EXPECT_EQ(query.FieldBytes(15), "Ol\xE1, a\xE7\xE3o");
  EXPECT_EQ(query.FieldBytes(16), "\x41\xC3\xA7\x80");
  EXPECT_EQ(date(17), (std::vector<int>{2024, 2, 29, 0, 0, 0}));
  EXPECT_EQ(date(18), (std::vector<int>{1899, 12, 30, 14, 5, 9}));
  EXPECT_EQ(date(19), (std::vector<int>{2023, 12, 31, 23, 59, 58}));
  for (int i = 0; i < row.FieldCount(); ++i) EXPECT_FALSE(row.IsNull(i) && i != 20) << i;

  query.Next();
  ASSERT_FALSE(query.Eof());
  for (int i = 1; i < row.FieldCount(); ++i) EXPECT_TRUE(row.IsNull(i)) << i;

  query.Next();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(row.Double(5), 0.1);
  EXPECT_EQ(row.Double(6), -0.0001);
  EXPECT_EQ(row.Bytes(12), " x");
  EXPECT_EQ(row.Bytes(13), "");
  EXPECT_EQ(query.FieldBytes(15), "");
  EXPECT_EQ(date(19), (std::vector<int>{9999, 12, 31, 23, 59, 59}));

  query.Next();
  EXPECT_TRUE(query.Eof());
}

TEST_F(FbServerTest, NamesAreTheServersMadeUniqueWithoutRegardToCase) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {"SELECT 1 AS ID, 2 AS ID, 3 AS \"id\" FROM RDB$DATABASE", {"ID", "ID_1", "id_2"}},
      {"SELECT 1 AS ID_1, 2 AS ID, 3 AS ID FROM RDB$DATABASE", {"ID_1", "ID", "ID_2"}},
      {"SELECT C_INTEGER, C_INTEGER FROM ALL_TYPES", {"C_INTEGER", "C_INTEGER_1"}},
      {"SELECT COUNT(*), 'ção' AS \"Preço\" FROM RDB$DATABASE", {"COUNT", "Preço"}},
  };
  auto connection = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TFbQuery query(*connection);
    query.Open(c.Sql);
    std::vector<std::string> names;
    for (int i = 0; i < query.FieldCount(); ++i) names.push_back(query.FieldName(i));
    EXPECT_EQ(names, c.Names);
  }
  // The statement text reaches the server in the connection's character set; what that lacks
  // becomes "?".
  TFbQuery query(*connection);
  query.Open("SELECT 'ção€日' FROM RDB$DATABASE");
  EXPECT_EQ(query.RowView().Bytes(0), "\xE7\xE3o\x80?");
}

TEST_F(FbServerTest, RowsArriveWholeAndInOrder) {
  auto connection = Connect();
  {
    TFbQuery query(*connection);
    query.Open("SELECT * FROM ALL_TYPES WHERE ID < 0");
    EXPECT_TRUE(query.Eof());
    EXPECT_EQ(query.FieldCount(), 21);
  }
  {
    // Several fetch blocks' worth of rows.
    TFbQuery query(*connection);
    query.Open(
        "WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL"
        " SELECT N + 1 FROM R WHERE N < 1000) SELECT N FROM R");
    const TFbRowView row = query.RowView();
    int expected = 1;
    for (; !query.Eof(); query.Next(), ++expected) ASSERT_EQ(row.Integer(0), expected);
    EXPECT_EQ(expected, 1001);
  }
  {
    TFbQuery query(*connection);
    query.Open("SELECT M FROM BIG_MEMO");
    const std::string_view memo = query.FieldBytes(0);
    ASSERT_EQ(memo.size(), 100000u);
    for (std::size_t i = 0; i < memo.size(); ++i) {
      ASSERT_EQ(memo[i], static_cast<char>('0' + i % 10)) << i;
    }
  }
}

// The transaction is read-only, so the database refuses writes with its own message, and the
// connection goes on serving.
TEST_F(FbServerTest, FailuresKeepTheConnectionAndWriteNothing) {
  struct TCase {
    const char* Sql;
    const char* Kind;
    const char* Text;
  };
  const TCase cases[] = {
      {"SELECT * FROM NO_SUCH_TABLE", kKindFirebird, "Table unknown\n-NO_SUCH_TABLE"},
      {"SELECT * FROM INSERT_AND_RETURN", kKindFirebird,
       "attempted update during read-only transaction"},
      {"SELECT * FROM ALL_TYPES WITH LOCK", kKindFirebird,
       "attempted update during read-only transaction"},
      {"UPDATE ALL_TYPES SET C_INTEGER = 6", kKindDbAccess, "no result set"},
      {"SELECT * FROM ALL_TYPES WHERE ID = ?", kKindFirebird, "No SQLDA for input values"},
  };
  auto connection = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    const TFailure failure = RunFailure(*connection, c.Sql);
    EXPECT_EQ(failure.Kind(), c.Kind);
    EXPECT_EQ(failure.Cause(), TFailureCause::Other);
    EXPECT_TRUE(Contains(failure.Message(), c.Text)) << failure.Message();
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(Scalar(*connection, "SELECT COUNT(*) FROM WRITE_LOG"), 0);
    EXPECT_EQ(Scalar(*connection, "SELECT C_INTEGER FROM ALL_TYPES WHERE ID = 1"), 5);
  }
}

TEST_F(FbServerTest, StatementPastTheLimitTimesOutAndTheConnectionGoesOn) {
  auto connection = Connect(300ms);
  // Twice, so that a cancel left over from the first would show in the second.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      TFbQuery query(*connection);
      try {
        query.Open(kSlowCount);
        FAIL() << "no timeout";
      } catch (const TFailure& failure) {
        EXPECT_EQ(failure.Kind(), kKindDbAccess);
        EXPECT_EQ(failure.Cause(), TFailureCause::TimeOut);
        EXPECT_TRUE(Contains(failure.Message(), "timeout")) << failure.Message();
      }
      EXPECT_TRUE(query.Eof());
    }
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
  }

  // The limit holds for each fetch too: the fast rows come, then the slow one times out.
  {
    TFbQuery query(*connection);
    ASSERT_NO_THROW(query.Open(
        "SELECT 1 FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B UNION ALL"
        " SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$FIELDS C"));
    int rows = 0;
    try {
      for (; !query.Eof(); query.Next()) ++rows;
      FAIL() << "no timeout";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindDbAccess);
      EXPECT_EQ(failure.Cause(), TFailureCause::TimeOut);
      EXPECT_TRUE(Contains(failure.Message(), "timeout")) << failure.Message();
    }
    EXPECT_GT(rows, 1);
  }
  // Such a fetch may ignore the cancel (the server reads it only after a further fetch that
  // the client library already has in flight) and is then ended by closing the connection,
  // which reads as not connected and connects again.
  if (!connection->Connected()) connection->Connect();
  EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
}

}  // namespace
}  // namespace vantiso
