// Statements whose types differ between servers answer alike on Firebird 3 and Firebird 4, through
// this machine's client library: the newer types as numbers and plain times, in this machine's
// time zone whatever the server's own, and values a double cannot hold as its special values.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_columns.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_params.h"
#include "platform/firebird/fb_query.h"
#include "platform/os/system.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

class FbServerTypesTest : public FbEachServerTest {
 protected:
  void SetUp() override {
    FbEachServerTest::SetUp();
    if (IsSkipped()) return;
    FFolder = std::make_unique<TFbTempFolder>(Server());
    FDatabase = std::make_unique<TFbTestDatabase>(
        Server(), FFolder->ServerFile("types.fdb"),
        std::vector<std::string>{"CREATE TABLE MONEY (V NUMERIC(15,2), Q NUMERIC(18,3))",
                                 "INSERT INTO MONEY VALUES (1.25, 2.5)",
                                 "INSERT INTO MONEY VALUES (10.10, 3)"});
  }
  void TearDown() override {
    FDatabase.reset();
    FFolder.reset();
  }

  std::unique_ptr<TFbConnection> Connect() {
    auto connection = std::make_unique<TFbConnection>(FDatabase->ConnectionParams(), 30s);
    connection->Connect();
    return connection;
  }

  std::unique_ptr<TFbTempFolder> FFolder;
  std::unique_ptr<TFbTestDatabase> FDatabase;
};

// Sums and products of money columns, and the current time, which Firebird 4 types as INT128 and
// TIMESTAMP WITH TIME ZONE: a Firebird 3 client library cannot even prepare them unbound.
TEST_P(FbServerTypesTest, EverydayStatementsAnswerAsOnFirebird3) {
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open(
      "SELECT SUM(V), SUM(V * Q), MAX(V) * 2, CURRENT_TIMESTAMP, CURRENT_TIME, CURRENT_DATE "
      "FROM MONEY");
  ASSERT_FALSE(query.Eof());
  const TFbRowView row = query.RowView();
  const TFbFieldKind kinds[] = {TFbFieldKind::Double,    TFbFieldKind::Double, TFbFieldKind::Double,
                                TFbFieldKind::Timestamp, TFbFieldKind::Time,   TFbFieldKind::Date};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(row.Field(i).Kind, kinds[i]) << i;
  EXPECT_DOUBLE_EQ(row.Double(0), 11.35);
  EXPECT_DOUBLE_EQ(row.Double(1), 1.25 * 2.5 + 10.10 * 3);
  EXPECT_DOUBLE_EQ(row.Double(2), 20.2);
  // This machine's clock, within a few minutes: the tests' servers run here, in its zone.
  const std::tm local = LocalTime(std::time(nullptr));
  const TFbDateTime stamp = row.DateTime(3);
  EXPECT_EQ(stamp.Year, local.tm_year + 1900);
  EXPECT_NEAR(stamp.Hour * 60 + stamp.Minute, local.tm_hour * 60 + local.tm_min, 5);
}

// The types Firebird 4 introduced, each as the older type the service writes: numbers as doubles
// (the special values of DECFLOAT, and one past a double's range, as infinities and NaN instead
// of a failed statement), zoned times as plain ones in this machine's zone.
TEST_P(FbServerTypesTest, NewerTypesArriveAsDoublesAndPlainTimes) {
  if (Server().Major < 4) GTEST_SKIP() << "Firebird 3 has none of these types";
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open(
      "SELECT CAST(170141183460469231731687303715884105727 AS INT128), "
      "CAST(12345678901234567890.25 AS NUMERIC(38,2)), CAST(-0.5 AS DECIMAL(20,4)), "
      "CAST('1.5' AS DECFLOAT(16)), CAST('0.1' AS DECFLOAT(34)), "
      "CAST('Infinity' AS DECFLOAT), CAST('-Infinity' AS DECFLOAT(16)), CAST('NaN' AS DECFLOAT), "
      "CAST('9.99E+384' AS DECFLOAT), CAST(NULL AS INT128) "
      "FROM RDB$DATABASE");
  ASSERT_FALSE(query.Eof());
  const TFbRowView row = query.RowView();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(row.Field(i).Kind, TFbFieldKind::Double) << i;
  EXPECT_DOUBLE_EQ(row.Double(0), 1.7014118346046923e38);
  EXPECT_DOUBLE_EQ(row.Double(1), 12345678901234567890.25);
  EXPECT_DOUBLE_EQ(row.Double(2), -0.5);
  EXPECT_DOUBLE_EQ(row.Double(3), 1.5);
  EXPECT_DOUBLE_EQ(row.Double(4), 0.1);
  EXPECT_EQ(row.Double(5), INFINITY);
  EXPECT_EQ(row.Double(6), -INFINITY);
  EXPECT_TRUE(std::isnan(row.Double(7)));
  EXPECT_EQ(row.Double(8), INFINITY);
  EXPECT_TRUE(row.IsNull(9));
  // A division by zero still fails, as it does by default.
  EXPECT_THROW(query.Open("SELECT CAST(1 AS DECFLOAT) / 0 FROM RDB$DATABASE"), TFailure);
}

// Zoned times are written as the wall-clock time of this machine's zone, set for the session
// when it attaches: never the database server's own (here UTC).
TEST_P(FbServerTypesTest, ZonedTimesAreWrittenInThisMachinesZone) {
  if (Server().Major < 4) GTEST_SKIP() << "Firebird 3 has no zoned times";
#ifdef _WIN32
  GTEST_SKIP() << "the process's time zone is set through TZ here";
#else
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TZ", "America/Sao_Paulo", 1);  // -03:00, no daylight saving since 2019
  tzset();
  auto connection = Connect();
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  TFbQuery query(*connection);
  query.Open(
      "SELECT CAST('2026-01-05 08:30:00 +02:00' AS TIMESTAMP WITH TIME ZONE), "
      "CAST('2026-01-05 08:30:00 America/New_York' AS TIMESTAMP WITH TIME ZONE), "
      "CAST('23:15:00 UTC' AS TIME WITH TIME ZONE), "
      "RDB$GET_CONTEXT('SYSTEM', 'SESSION_TIMEZONE') FROM RDB$DATABASE");
  ASSERT_FALSE(query.Eof());
  const TFbRowView row = query.RowView();
  EXPECT_EQ(row.Field(0).Kind, TFbFieldKind::Timestamp);
  EXPECT_EQ(row.Field(2).Kind, TFbFieldKind::Time);
  const TFbDateTime first = row.DateTime(0);
  EXPECT_EQ(first.Day, 5);
  EXPECT_EQ(first.Hour, 3);
  EXPECT_EQ(first.Minute, 30);
  EXPECT_EQ(row.DateTime(1).Hour, 10);  // 13:30 UTC
  EXPECT_EQ(row.DateTime(2).Hour, 20);
  EXPECT_EQ(std::string(row.Bytes(3)), "-03:00");
#endif
}

// Values for markers of the newer types bind through a Firebird 3 client library too, and one the
// server cannot convert is named.
TEST_P(FbServerTypesTest, MarkersOfNewerTypesTakeValues) {
  if (Server().Major < 4) GTEST_SKIP() << "Firebird 3 has none of these types";
  auto connection = Connect();
  TFbQuery query(*connection);
  const std::vector<TFbParam> values = {TFbParam::Number("123456789012345678901234567890"),
                                        TFbParam::Number("2.5"),
                                        TFbParam::String("2026-01-05 08:30:00 +00:00")};
  query.Open(
      "SELECT CAST(? AS INT128) / 1000000000000000000000, CAST(? AS DECFLOAT(34)) * 2, "
      "EXTRACT(HOUR FROM CAST(? AS TIMESTAMP WITH TIME ZONE) AT TIME ZONE 'UTC') "
      "FROM RDB$DATABASE",
      values);
  ASSERT_FALSE(query.Eof());
  EXPECT_DOUBLE_EQ(query.RowView().Double(0), 123456789.0);
  EXPECT_DOUBLE_EQ(query.RowView().Double(1), 5.0);
  EXPECT_EQ(query.RowView().Integer(2), 8);

  try {
    query.Open("SELECT CAST(? AS INT128) FROM RDB$DATABASE", std::vector{TFbParam::String("x")});
    FAIL() << "no failure";
  } catch (const TFailure& failure) {
    EXPECT_EQ(failure.Message().rfind("Parameter 1: ", 0), 0u) << failure.Message();
  }
}

// Each column's type as its table, view or procedure declares it, or for an expression as the
// server describes it; on Firebird 4 also the types the session binds as older ones.
TEST_P(FbServerTypesTest, ColumnsAreNamedByTheirDeclaredTypes) {
  std::vector<std::string> statements = {
      "CREATE DOMAIN D_MONEY AS NUMERIC(15,2)",
      "CREATE TABLE COLS (ID INTEGER NOT NULL, N184 NUMERIC(18,4), D92 DECIMAL(9,2),"
      " N52 NUMERIC(5,2), PRICE D_MONEY, SI SMALLINT, BI BIGINT, F FLOAT, DP DOUBLE PRECISION,"
      " DT DATE, TM TIME, TS TIMESTAMP, VC VARCHAR(60), CH CHAR(10),"
      " OCT CHAR(4) CHARACTER SET OCTETS, VCW VARCHAR(7) CHARACTER SET WIN1252,"
      " MEMO BLOB SUB_TYPE TEXT, BIN BLOB SUB_TYPE BINARY, B BOOLEAN NOT NULL)",
      "CREATE VIEW V_COLS (ID2, PRICE2, TOTAL) AS SELECT ID, PRICE, N52 * 2 FROM COLS",
      "CREATE PROCEDURE P_COLS RETURNS (Q NUMERIC(5,1), NOME VARCHAR(12)) AS BEGIN SUSPEND; END",
  };
  if (Server().Major >= 4) {
    statements.push_back(
        "CREATE TABLE COLS4 (I128 INT128, N382 NUMERIC(38,2), DF16 DECFLOAT(16),"
        " DF34 DECFLOAT(34), TTZ TIME WITH TIME ZONE, TSTZ TIMESTAMP WITH TIME ZONE)");
  }
  FDatabase->Execute(statements);
  auto connection = Connect();
  const struct {
    const char* Sql;
    std::vector<std::string> Types;  // each as "TYPE" or "TYPE NOT NULL"
  } cases[] = {
      {"SELECT * FROM COLS",
       {"INTEGER NOT NULL", "NUMERIC(18,4)", "DECIMAL(9,2)", "NUMERIC(5,2)", "NUMERIC(15,2)",
        "SMALLINT", "BIGINT", "FLOAT", "DOUBLE PRECISION", "DATE", "TIME", "TIMESTAMP",
        "VARCHAR(60)", "CHAR(10)", "CHAR(4) CHARACTER SET OCTETS", "VARCHAR(7)",
        "BLOB SUB_TYPE TEXT", "BLOB SUB_TYPE BINARY", "BOOLEAN NOT NULL"}},
      // Renamed, through an alias of the table, a view and a procedure.
      {"SELECT C.VC AS NOME, C.N52 AS VALOR FROM COLS C", {"VARCHAR(60)", "NUMERIC(5,2)"}},
      // A view's columns may be null as the server says, whatever the table's.
      {"SELECT * FROM V_COLS", {"INTEGER", "NUMERIC(15,2)", "NUMERIC(18,2)"}},
      {"SELECT * FROM P_COLS", {"NUMERIC(5,1)", "VARCHAR(12)"}},
      // Expressions, as the server describes them.
      {"SELECT ID + 1, CAST(N52 AS NUMERIC(4,1)), 'abc', CAST(NULL AS VARCHAR(5)),"
       " CAST(DT AS TIMESTAMP), COUNT(*) FROM COLS GROUP BY 1, 2, 3, 4, 5",
       {"BIGINT NOT NULL", "NUMERIC(4,1)", "CHAR(3) NOT NULL", "VARCHAR(5)", "TIMESTAMP",
        "BIGINT NOT NULL"}},
      // A union's column is its branches', whichever table the first names.
      {"SELECT CH FROM COLS UNION ALL SELECT VC FROM COLS", {"VARCHAR(60)"}},
  };
  auto typesOf = [&connection](const char* ASql) {
    TFbQuery query(*connection);
    query.Open(ASql);
    std::vector<std::string> types;
    for (const TFbColumnInfo& column : ColumnInfo(*connection, query)) {
      types.push_back(column.Type + (column.Nullable ? "" : " NOT NULL"));
    }
    return types;
  };
  for (const auto& c : cases) EXPECT_EQ(typesOf(c.Sql), c.Types) << c.Sql;

  if (Server().Major < 4) return;
  EXPECT_EQ(typesOf("SELECT * FROM COLS4"),
            (std::vector<std::string>{"INT128", "NUMERIC(38,2)", "DECFLOAT(16)", "DECFLOAT(34)",
                                      "TIME WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE"}));
  // An expression of these types is described as the session binds it.
  EXPECT_EQ(typesOf("SELECT SUM(N382), CURRENT_TIMESTAMP FROM COLS4"),
            (std::vector<std::string>{"DOUBLE PRECISION", "TIMESTAMP NOT NULL"}));
}

#ifndef _WIN32
// A JavaScript Date (as JSON writes it) or an ISO 8601 time with an offset, given to a date or
// time marker, is the instant it names, read on this machine's clock: a DATE takes the local date,
// a TIME the local time of day, a TIMESTAMP both; zoned markers the instant itself. Other texts
// stay the server's to read, and a text marker takes the text as it came.
TEST_P(FbServerTypesTest, InstantsBindToDateAndTimeMarkersAsThisMachinesTime) {
  // -03:00, and -02:00 in the summer of 2018; the session's zone is the offset at the connect.
  const testing::TTimeZone zone("America/Sao_Paulo");
  auto connection = Connect();
  TFbQuery query(*connection);
  auto text = [](const char* AText) { return TFbParam::String(AText); };
  const struct {
    const char* Name;
    const char* Select;  // one column of the statement's SELECT
    TFbParam Value;
    const char* Answer;  // the column as text
  } cases[] = {
      {"date_from_a_js_date", "CAST(? AS DATE)", text("2026-01-05T01:30:00.000Z"), "2026-01-04"},
      {"date_from_an_offset", "CAST(? AS DATE)", text("2026-01-04T23:30:00-01:00"), "2026-01-04"},
      {"time_from_a_js_date", "CAST(? AS TIME)", text("2026-01-05T01:30:00.250Z"), "22:30:00.2500"},
      {"timestamp_from_a_js_date", "CAST(? AS TIMESTAMP)", text("2026-01-05T08:30:00.000Z"),
       "2026-01-05 05:30:00.0000"},
      {"timestamp_from_an_offset", "CAST(? AS TIMESTAMP)", text("2026-01-05T08:30:00+01:00"),
       "2026-01-05 04:30:00.0000"},
      {"timestamp_in_summer_time", "CAST(? AS TIMESTAMP)", text("2018-12-01T12:00:00Z"),
       "2018-12-01 10:00:00.0000"},
      {"comparison", "IIF(CAST('2026-01-04 22:30' AS TIMESTAMP) = ?, 'yes', 'no')",
       text("2026-01-05T01:30:00Z"), "yes"},
      {"date_the_server_reads", "CAST(? AS DATE)", text("05.01.2026"), "2026-01-05"},
      {"timestamp_the_server_reads", "CAST(? AS TIMESTAMP)", text("2026-01-05 08:30"),
       "2026-01-05 08:30:00.0000"},
      {"text_marker", "CAST(? AS VARCHAR(30))", text("2026-01-05T08:30:00.000Z"),
       "2026-01-05T08:30:00.000Z"},
      {"null", "CAST(? AS TIMESTAMP)", TFbParam::Null(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    query.Open(std::string("SELECT CAST(") + c.Select + " AS VARCHAR(30)) FROM RDB$DATABASE",
               std::vector{c.Value});
    ASSERT_FALSE(query.Eof());
    EXPECT_EQ(std::string(query.FieldBytes(0)), c.Answer);
  }

  // Text the server cannot read stays its failure, as before.
  EXPECT_THROW(query.Open("SELECT CAST(? AS DATE) FROM RDB$DATABASE",
                          std::vector{text("2026-02-30T08:30:00Z")}),
               TFailure);

  if (Server().Major < 4) return;
  // The session's binding shows zoned markers as the plain ones, read in the session's zone: the
  // instant comes through.
  query.Open(
      "SELECT EXTRACT(HOUR FROM CAST(? AS TIMESTAMP WITH TIME ZONE) AT TIME ZONE 'UTC'), "
      "EXTRACT(DAY FROM CAST(? AS TIMESTAMP WITH TIME ZONE) AT TIME ZONE 'UTC'), "
      "EXTRACT(HOUR FROM CAST(? AS TIME WITH TIME ZONE) AT TIME ZONE 'UTC') FROM RDB$DATABASE",
      std::vector{text("2026-01-05T08:30:00.000Z"), text("2026-01-05T01:30:00.000Z"),
                  text("2026-01-05T08:30:00+01:00")});
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.RowView().Integer(0), 8);
  EXPECT_EQ(query.RowView().Integer(1), 5);
  EXPECT_EQ(query.RowView().Integer(2), 7);
}
#endif

INSTANTIATE_TEST_SUITE_P(, FbServerTypesTest, ::testing::ValuesIn(FbTestServers()),
                         FbTestServerName);

}  // namespace
}  // namespace vantiso
