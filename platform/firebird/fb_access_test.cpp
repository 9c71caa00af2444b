/*
 * Checks the access layer's date arithmetic, column kinds, values, time-outs and failures against
 * the real client library and a local Firebird server. The date test needs just the library and
 * compares plain arithmetic with the library's own decoding. The server tests run in a fixture
 * that builds one database per suite, open connections of their own and read fields by position
 * through Open, Eof and Next. Since the database is shared, a test must leave its tables as it
 * found them: several expect fixed values in ALL_TYPES and an empty WRITE_LOG.
 */
#include "platform/firebird/fb_access.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"
#include "testing/fb_fixture.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

// The row encoder decodes dates and times by arithmetic; the client library's decoding is the
// reference, over every day Firebird can hold and times across the day.
TEST(FbDateTimeTest, DecodesAsTheClientLibraryDoes) {
  Firebird::IUtil* util = nullptr;
  try {
    // Loading the library is the one step here that may throw, so a machine without it skips the
    // test instead of failing it.
    util = fb::FbClient().Util();
  } catch (const TFailure& failure) {
    GTEST_SKIP() << failure.Message();
  }
  struct TCase {
    unsigned Year, Month, Day;
  };
  // 1858-11-17 is day 0 of Firebird's count and 1899-12-30 is the date TFbDateTime starts with, so
  // a decoder that wrote nothing would pass that one case alone. The others are the ends of the
  // range and days around the end of February, in leap years and in 1900, which is not one.
  for (const TCase c :
       {TCase{1, 1, 1}, TCase{1858, 11, 17}, TCase{1899, 12, 30}, TCase{1900, 2, 28},
        TCase{2000, 2, 29}, TCase{2024, 2, 29}, TCase{9999, 12, 31}}) {
    TFbDateTime decoded;
    DecodeFbDate(util->encodeDate(c.Year, c.Month, c.Day), decoded);
    EXPECT_EQ(decoded.Year, static_cast<int>(c.Year)) << c.Year << "-" << c.Month << "-" << c.Day;
    EXPECT_EQ(decoded.Month, static_cast<int>(c.Month)) << c.Year << "-" << c.Month;
    EXPECT_EQ(decoded.Day, static_cast<int>(c.Day)) << c.Year << "-" << c.Month << "-" << c.Day;
  }
  // Day numbers are signed: year 1 lies before day 0, at -678575, and the last day is 2973483. The
  // loop therefore crosses zero, where division that truncates towards zero would go wrong.
  const ISC_DATE first = util->encodeDate(1, 1, 1);
  const ISC_DATE last = util->encodeDate(9999, 12, 31);
  for (ISC_DATE day = first; day <= last; ++day) {
    unsigned year = 0, month = 0, dayOfMonth = 0;
    util->decodeDate(day, &year, &month, &dayOfMonth);
    TFbDateTime decoded;
    DecodeFbDate(day, decoded);
    // Packing the date into one number, 2024-02-29 as 20240229, compares all three fields at once.
    // ASSERT stops at the first wrong day, where EXPECT could report millions.
    ASSERT_EQ(decoded.Year * 10000 + decoded.Month * 100 + decoded.Day,
              static_cast<int>(year * 10000 + month * 100 + dayOfMonth))
        << "day " << day;
  }
  // Every second of the day, with fractions that are dropped, never rounded up.
  for (ISC_TIME time = 0; time < 24u * 3600 * 10000; time += 9973) {
    for (const ISC_TIME fraction : {0u, 9999u}) {
      // The outer step of 9973 is shorter than a second (10000 units), so no second is jumped
      // over. Each value is cut to its whole second and tried with the smallest and the largest
      // fraction: time 19946 gives 10000 and 19999, and both must decode to 00:00:01.
      const ISC_TIME value = time - time % 10000 + fraction;
      unsigned hours = 0, minutes = 0, seconds = 0, fractions = 0;
      util->decodeTime(value, &hours, &minutes, &seconds, &fractions);
      TFbDateTime decoded;
      DecodeFbTime(value, decoded);
      ASSERT_EQ(decoded.Hour * 10000 + decoded.Minute * 100 + decoded.Second,
                static_cast<int>(hours * 10000 + minutes * 100 + seconds))
          << "time " << value;
    }
  }
}

// A query that keeps the server busy for seconds: a count over a three-way cross join.
constexpr const char* kSlowCount =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C";

// All suites here share one database on the local server; each test opens its own connections.
class FbServerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test. When the server is unavailable it
  // leaves FDatabase null, and SetUp then skips each test before its body could use it.
  static void SetUpTestSuite() {
    FUnavailable = FbServerUnavailableReason();
    if (!FUnavailable.empty()) return;
    std::vector<std::string> statements = FbAllTypesStatements();
    // INSERT_AND_RETURN writes a row and then returns one through SUSPEND, so a plain SELECT can
    // attempt a write. The block fills BIG_MEMO with 100 pieces of 1000 digits, 100000 bytes in
    // which byte i is the digit i % 10.
    statements.insert(
        statements.end(),
        {
            "CREATE TABLE WRITE_LOG (ID INTEGER)",
            "CREATE PROCEDURE INSERT_AND_RETURN RETURNS (X INTEGER) AS BEGIN"
            " INSERT INTO WRITE_LOG VALUES (1); X = 1; SUSPEND; END",
            "CREATE TABLE BIG_MEMO (M BLOB SUB_TYPE TEXT)",
            "EXECUTE BLOCK AS DECLARE B BLOB SUB_TYPE TEXT = ''; DECLARE I INTEGER = 0; BEGIN"
            " WHILE (I < 100) DO BEGIN B = B || LPAD('', 1000, '0123456789'); I = I + 1; END"
            " INSERT INTO BIG_MEMO VALUES (:B); END",
        });
    // The folder must exist before the database file is created in it, and TearDownTestSuite
    // releases the two in the opposite order.
    FFolder = std::make_unique<TFbTempFolder>();
    FDatabase = std::make_unique<TFbTestDatabase>(FFolder->File("access.fdb"), statements);
  }
  static void TearDownTestSuite() {
    // The database goes first because its file lies in the folder. After a skipped set-up both
    // pointers are null and reset does nothing.
    FDatabase.reset();
    FFolder.reset();
  }
  void SetUp() override {
    if (!FUnavailable.empty()) GTEST_SKIP() << FUnavailable;
  }

  static std::unique_ptr<TFbConnection> Connect(std::chrono::milliseconds ALimit = 30s) {
    auto connection = std::make_unique<TFbConnection>(FDatabase->ConnectionParams(), ALimit);
    connection->Connect();
    return connection;
  }

  // Returns the first column of the first row. The value is copied out before the query is
  // destroyed, so the connection is free for the next statement when this returns.
  static int64_t Scalar(TFbConnection& AConnection, std::string_view ASql) {
    TFbQuery query(AConnection);
    query.Open(ASql);
    EXPECT_FALSE(query.Eof()) << ASql;
    return query.AsInt64(0);
  }

  // The failure that opening and walking ASql raises.
  static TFailure RunFailure(TFbConnection& AConnection, std::string_view ASql) {
    // The query is built outside the try block, so a failure from its constructor would escape to
    // the test. Even on a connection that never attached, the failure has to come from Open.
    TFbQuery query(AConnection);
    try {
      query.Open(ASql);
      while (!query.Eof()) query.Next();
    } catch (const TFailure& failure) {
      return failure;
    }
    // ADD_FAILURE records the error but goes on, so something must still be returned. The empty
    // kind matches neither of the expected kinds, and the caller's checks fail as well.
    ADD_FAILURE() << "no failure from " << ASql;
    return TFailure("", "");
  }

  static bool Contains(const std::string& AText, const std::string& APart) {
    return AText.find(APart) != std::string::npos;
  }

  // An empty reason means that the server can be used. The three members are static because the
  // whole suite shares them, while GoogleTest makes a new fixture object for each test.
  inline static std::string FUnavailable;
  inline static std::unique_ptr<TFbTempFolder> FFolder;
  inline static std::unique_ptr<TFbTestDatabase> FDatabase;
};

TEST_F(FbServerTest, EveryColumnTypeGetsItsKind) {
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open("SELECT * FROM ALL_TYPES ORDER BY ID");
  // The order is that of the table's columns. The value test below uses the same positions as bare
  // indexes: 5 is C_NUMERIC92, 11 is C_CHAR10 and 20 is C_ARRAY, so a column inserted in the
  // middle shifts them all.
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
  // This has to be an ASSERT: with more fields than expected entries, the loop would read past the
  // end of the vector.
  ASSERT_EQ(query.FieldCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < query.FieldCount(); ++i) {
    EXPECT_EQ(query.FieldName(i), expected[i].first);
    EXPECT_EQ(query.FieldKind(i), expected[i].second) << expected[i].first;
  }
}

// Values as the encoder receives them: text in Windows-1252, fixed-length text trimmed, scaled
// integers divided exactly, fractions of a second dropped.
TEST_F(FbServerTest, ValuesArriveAsTheirKindsDeliverThem) {
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open("SELECT * FROM ALL_TYPES ORDER BY ID");
  ASSERT_FALSE(query.Eof());
  // Flattens the six fields into a vector so that one comparison covers them and a mismatch prints
  // them all. It also shows the defaults: a date has time zero, and a time has the date
  // 1899-12-30.
  auto date = [&](int AIndex) {
    const TFbDateTime value = query.AsDateTime(AIndex);
    return std::vector<int>{value.Year, value.Month,  value.Day,
                            value.Hour, value.Minute, value.Second};
  };
  EXPECT_EQ(query.AsInt32(1), -32768);
  EXPECT_EQ(query.AsInt32(2), 5);
  // The extreme 64-bit values cannot pass through a double unchanged, so they show that BIGINT
  // stays an integer all the way.
  EXPECT_EQ(query.AsInt64(3), INT64_MAX);
  EXPECT_EQ(query.AsInt64(4), INT64_MIN);
  EXPECT_EQ(query.AsDouble(5), 5.0);
  EXPECT_EQ(query.AsDouble(7), -123.4);
  // A FLOAT is widened, not re-read as decimal: 0.1f becomes about 0.10000000149, which differs
  // from the double 0.1.
  EXPECT_EQ(query.AsDouble(8), static_cast<double>(0.1f));
  EXPECT_TRUE(query.AsBoolean(10));
  EXPECT_EQ(query.AsBytes(11), "AB");
  // A CHAR that holds nothing but blanks comes out empty, while the VARCHAR on the next line keeps
  // its two trailing blanks.
  EXPECT_EQ(query.AsBytes(12), "");
  EXPECT_EQ(query.AsBytes(13), "\xE7\xE3o \xE9 \x80  ");
  // The length is given because the first byte is zero, and a view built from the bare literal
  // would end there.
  EXPECT_EQ(query.AsBytes(14), std::string_view("\x00\xFF\x7F\x80", 4));
  EXPECT_EQ(query.AsBytes(15), "Ol\xE1, a\xE7\xE3o");
  EXPECT_EQ(query.AsBytes(16), "\x41\xC3\xA7\x80");
  EXPECT_EQ(date(17), (std::vector<int>{2024, 2, 29, 0, 0, 0}));
  EXPECT_EQ(date(18), (std::vector<int>{1899, 12, 30, 14, 5, 9}));
  EXPECT_EQ(date(19), (std::vector<int>{2023, 12, 31, 23, 59, 58}));
  // Column 20, the array, may be null or not; every other column of the first row must hold a
  // value.
  for (int i = 0; i < query.FieldCount(); ++i) EXPECT_FALSE(query.IsNull(i) && i != 20) << i;

  query.Next();
  ASSERT_FALSE(query.Eof());
  // Starts at 1 because the second row has its ID and nulls in all the other columns.
  for (int i = 1; i < query.FieldCount(); ++i) EXPECT_TRUE(query.IsNull(i)) << i;

  query.Next();
  ASSERT_FALSE(query.Eof());
  EXPECT_EQ(query.AsDouble(5), 0.1);
  EXPECT_EQ(query.AsDouble(6), -0.0001);
  // Only trailing blanks are cut from a CHAR; the leading one belongs to the value.
  EXPECT_EQ(query.AsBytes(12), " x");
  EXPECT_EQ(query.AsBytes(13), "");
  EXPECT_EQ(query.AsBytes(15), "");
  EXPECT_EQ(date(19), (std::vector<int>{9999, 12, 31, 23, 59, 59}));

  query.Next();
  EXPECT_TRUE(query.Eof());
}

TEST_F(FbServerTest, NamesAreTheServersMadeUniqueWithoutRegardToCase) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Names;
  };
  // In the first case the second ID takes ID_1, and "id" equals ID without regard to case, so it
  // gets the next free number but keeps its own spelling. In the second, ID_1 is already a real
  // column name, so the repeated ID moves on to ID_2.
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
  // In Windows-1252 the euro sign is the single byte 0x80, while the last character has no code
  // there and arrives as a question mark.
  query.Open("SELECT 'ção€日' FROM RDB$DATABASE");
  EXPECT_EQ(query.AsBytes(0), "\xE7\xE3o\x80?");
}

TEST_F(FbServerTest, RowsArriveWholeAndInOrder) {
  auto connection = Connect();
  {
    TFbQuery query(*connection);
    query.Open("SELECT * FROM ALL_TYPES WHERE ID < 0");
    EXPECT_TRUE(query.Eof());
    // The columns are known from the prepared statement, so they can be read even when no row
    // came.
    EXPECT_EQ(query.FieldCount(), 21);
  }
  {
    // Several fetch blocks' worth of rows.
    TFbQuery query(*connection);
    query.Open(
        "WITH RECURSIVE R (N) AS (SELECT 1 FROM RDB$DATABASE UNION ALL"
        " SELECT N + 1 FROM R WHERE N < 1000) SELECT N FROM R");
    int expected = 1;
    // The counter moves on with each Next, so after rows 1 to 1000 it stands at 1001. A row lost,
    // repeated or out of order stops the loop at once, and rows missing at the end show in the
    // final check.
    for (; !query.Eof(); query.Next(), ++expected) ASSERT_EQ(query.AsInt32(0), expected);
    EXPECT_EQ(expected, 1001);
  }
  {
    TFbQuery query(*connection);
    query.Open("SELECT M FROM BIG_MEMO");
    const std::string_view memo = query.AsBytes(0);
    // 100000 bytes are more than a 16-bit length can count (65535), so this also covers BLOBs
    // beyond that size. The size must be checked first, and the digit pattern then catches damaged
    // content.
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
  // The procedure and WITH LOCK both count as writes, though the statement is a SELECT, and are
  // refused by the server. UPDATE gives no result set, which the access layer reports itself,
  // hence the other kind. The last statement has a parameter for which no value is supplied.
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
    EXPECT_TRUE(Contains(failure.Message(), c.Text)) << failure.Message();
    EXPECT_TRUE(connection->Connected());
    // Run on the same connection, these two reads show that it still works and that neither the
    // procedure's insert nor the update to 6 took effect.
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
        EXPECT_TRUE(Contains(failure.Message(), "timeout")) << failure.Message();
      }
      // After a failed Open the query reads as finished, so a loop on Eof would not touch a row.
      // The inner block then destroys the query before the connection is used again.
      EXPECT_TRUE(query.Eof());
    }
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
  }

  // The limit holds for each fetch too: the fast rows come, then the slow one times out.
  {
    TFbQuery query(*connection);
    // UNION ALL can deliver the first branch's rows without working out the count in the second.
    // Open fetches just the first row and so stays within 300 ms; the count is reached in a later
    // Next.
    ASSERT_NO_THROW(query.Open(
        "SELECT 1 FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B UNION ALL"
        " SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$FIELDS C"));
    int rows = 0;
    try {
      for (; !query.Eof(); query.Next()) ++rows;
      FAIL() << "no timeout";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindDbAccess);
      EXPECT_TRUE(Contains(failure.Message(), "timeout")) << failure.Message();
    }
    // More than one row proves that the time-out came from Next and not from Open.
    EXPECT_GT(rows, 1);
  }
  // Such a fetch may ignore the cancel (the server reads it only after a further fetch that
  // the client library already has in flight) and is then ended by closing the connection,
  // which reads as not connected and connects again.
  if (!connection->Connected()) connection->Connect();
  EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
}

TEST_F(FbServerTest, AttachmentDroppedByTheServerReadsAsNotConnected) {
  auto connection = Connect();
  const int64_t id = Scalar(*connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  // Deleting an attachment's row from this monitoring table makes the Firebird server end that
  // attachment. The client side is not told, so Connected turns false only after the next
  // statement has failed.
  FDatabase->Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));

  const TFailure failure = RunFailure(*connection, "SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(failure.Kind(), kKindFirebird);
  EXPECT_FALSE(connection->Connected());

  connection->Connect();
  EXPECT_TRUE(connection->Connected());
  // The server gives a new attachment a new number, so a different one proves that Connect really
  // attached again.
  EXPECT_NE(Scalar(*connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), id);
}

// Binding to port 0 lets the system choose a free port, and getsockname reads back which one. The
// socket never listens and is closed before returning, so a connection to that port is refused.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(FbServerTest, FailedConnectLeavesTheConnectionClosed) {
  struct TCase {
    const char* Name;
    std::function<void(TFbConnectionParams&)> Change;
    const char* Text;
  };
  const TCase cases[] = {
      {"nothing_listens", [](TFbConnectionParams& P) { P.Port = UnusedPort(); },
       "Unable to complete network request"},
      {"missing_file", [](TFbConnectionParams& P) { P.Database += ".missing"; }, "I/O error"},
      {"wrong_password", [](TFbConnectionParams& P) { P.Password += "x"; }, "password"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case changes a fresh copy, so one case's wrong port or password does not carry over
    // into the next.
    TFbConnectionParams params = FDatabase->ConnectionParams();
    c.Change(params);
    TFbConnection connection(params, 30s);
    try {
      connection.Connect();
      FAIL() << "connected";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindFirebird);
      EXPECT_TRUE(Contains(failure.Message(), c.Text)) << failure.Message();
    }
    EXPECT_FALSE(connection.Connected());
    // With no attachment there is no server to ask, so this failure is the layer's own kind,
    // unlike the one from Connect above.
    const TFailure failure = RunFailure(connection, "SELECT 1 FROM RDB$DATABASE");
    EXPECT_EQ(failure.Kind(), kKindDbAccess);
  }

  // Disconnected by hand, a connection connects again.
  auto connection = Connect();
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
  connection->Connect();
  EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
}

}  // namespace
}  // namespace vantiso
