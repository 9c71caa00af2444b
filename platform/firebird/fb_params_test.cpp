#include "platform/firebird/fb_params.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/firebird/fb_sequences.h"
#include "testing/fb_server_fixture.h"

namespace vantiso {
namespace {

using TParams = std::vector<TFbParam>;

TFbParam Num(const char* AText) { return TFbParam::Number(AText); }
TFbParam Str(std::string AText) { return TFbParam::String(std::move(AText)); }

// The first column of every row, as integers; a failure fails the test and gives no rows.
std::vector<int64_t> Ids(TFbConnection& AConnection, std::string_view ASql,
                         const TParams& AParams) {
  std::vector<int64_t> ids;
  try {
    TFbQuery query(AConnection);
    query.Open(ASql, AParams);
    for (; !query.Eof(); query.Next()) ids.push_back(query.RowView().Integer(0));
  } catch (const TFailure& failure) {
    ADD_FAILURE() << failure.Message();
  }
  return ids;
}

// The statement opened as the service opens it: the rule on texts first.
TFailure OpenFailure(TFbConnection& AConnection, std::string_view ASql, const TParams& AParams) {
  TFbQuery query(AConnection);
  try {
    CheckStatementText(ASql, AConnection);
    query.Open(ASql, AParams);
    while (!query.Eof()) query.Next();
  } catch (const TFailure& failure) {
    return failure;
  }
  ADD_FAILURE() << "no failure";
  return TFailure("", "");
}

// Every value goes as text and the server reads it for its marker's type: numbers keep every
// digit written (a double would make the two BIGINTs one, and lose NUMERIC(18,4)'s last digits),
// text arrives in the connection's character set, and a "?" that the server does not count as a
// marker takes no value.
TEST_F(FbServerTest, ValuesReachTheirMarkersAsTheServerReadsThem) {
  struct TCase {
    const char* Name;
    const char* Where;  // after "SELECT ID FROM ALL_TYPES WHERE "
    TParams Params;
    std::vector<int64_t> Ids;
  };
  const TCase cases[] = {
      {"integer", "C_INTEGER = ?", {Num("5")}, {1}},
      {"integer_from_a_string", "C_INTEGER = ?", {Str("5")}, {1}},
      {"smallint_negative", "C_SMALLINT = ?", {Num("-32768")}, {1}},
      {"bigint_max", "C_BIGINT = ?", {Num("9223372036854775807")}, {1}},
      {"bigint_max_less_one", "C_BIGINT = ?", {Num("9223372036854775806")}, {}},
      {"bigint_min", "C_BIGINT_MIN = ?", {Num("-9223372036854775808")}, {1}},
      {"numeric_9_2", "C_NUMERIC92 = ?", {Num("0.10")}, {3}},
      {"numeric_18_4", "C_NUMERIC184 = ?", {Num("12345678901234.5678")}, {1}},
      {"numeric_18_4_last_digit", "C_NUMERIC184 = ?", {Num("12345678901234.5677")}, {}},
      {"double", "C_DOUBLE = ?", {Num("3.141592653589793")}, {1}},
      {"double_exponent", "C_DOUBLE = ?", {Num("1e300")}, {3}},
      {"varchar_accented", "C_VARCHAR = ?", {Str("ção é €  ")}, {1}},
      {"varchar_like", "C_VARCHAR LIKE ?", {Str("%é%")}, {1}},
      {"varchar_empty", "C_VARCHAR = ?", {Str("")}, {3}},
      {"char_padded", "C_CHAR10 = ?", {Str("AB")}, {1}},
      {"date", "C_DATE = ?", {Str("2024-02-29")}, {1}},
      {"time", "C_TIME = ?", {Str("14:05:09")}, {1}},
      {"timestamp", "C_TIMESTAMP = ?", {Str("2023-12-31 23:59:58.999")}, {1}},
      {"boolean_true", "C_BOOLEAN = ?", {TFbParam::Boolean(true)}, {1}},
      {"boolean_false", "C_BOOLEAN = ?", {TFbParam::Boolean(false)}, {3}},
      {"null_matches_nothing", "C_INTEGER = ?", {TFbParam::Null()}, {}},
      {"null_is_not_distinct", "C_INTEGER IS NOT DISTINCT FROM ?", {TFbParam::Null()}, {2}},
      {"several_in_order",
       "C_INTEGER = ? AND C_DATE = ? AND C_VARCHAR = ? AND C_BOOLEAN = ?",
       {Num("5"), Str("2024-02-29"), Str("ção é €  "), TFbParam::Boolean(true)},
       {1}},
      {"marks_in_literal_and_comments",
       "C_CHAR10 <> '?' /* ? */ AND ID = ? -- ?\n",
       {Num("3")},
       {3}},
      {"no_markers", "ID = 2 /* ? */", {}, {2}},
      {"sql_in_a_string_stays_a_value", "C_VARCHAR = ?", {Str("'; DROP TABLE X; --")}, {}},
      {"condition_in_a_string_stays_a_value",
       "C_VARCHAR = ? OR ID = ?",
       {Str("x' OR '1'='1"), Num("3")},
       {3}},
  };
  auto connection = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(
        Ids(*connection, std::string("SELECT ID FROM ALL_TYPES WHERE ") + c.Where + " ORDER BY ID",
            c.Params),
        c.Ids);
  }
}

// What comes back is what was sent, byte for byte in the connection's character set (what that
// lacks becomes "?", as in the statement text), up to a VARCHAR's limit, which counts the bytes
// sent and not the UTF-8 ones.
TEST_F(FbServerTest, ValuesComeBackAsData) {
  const std::string longest(32765, 'x');
  std::string cedillasUtf8;
  for (int i = 0; i < 20000; ++i) cedillasUtf8 += "ç";
  const TParams params = {Str("'; DROP TABLE ALL_TYPES; --"),
                          Str("1 OR 1=1"),
                          Str("ção €日"),
                          Str(longest),
                          Str(cedillasUtf8),
                          TFbParam::Null()};
  auto connection = Connect();
  TFbQuery query(*connection);
  query.Open(
      "SELECT CAST(? AS VARCHAR(40)), CAST(? AS VARCHAR(40)), CAST(? AS VARCHAR(40)),"
      " CAST(? AS VARCHAR(32765) CHARACTER SET WIN1252),"
      " CAST(? AS VARCHAR(20000) CHARACTER SET WIN1252), CAST(? AS INTEGER) FROM RDB$DATABASE",
      params);
  ASSERT_FALSE(query.Eof());
  const TFbRowView row = query.RowView();
  EXPECT_EQ(row.Bytes(0), "'; DROP TABLE ALL_TYPES; --");
  EXPECT_EQ(row.Bytes(1), "1 OR 1=1");
  EXPECT_EQ(row.Bytes(2), "\xE7\xE3o \x80?");
  EXPECT_EQ(row.Bytes(3), longest);
  EXPECT_EQ(row.Bytes(4), std::string(20000, '\xE7'));
  EXPECT_TRUE(row.IsNull(5));
  EXPECT_EQ(Scalar(*connection, "SELECT COUNT(*) FROM ALL_TYPES"), 3);
}

// The layer's own failures name what is wrong; a value the server cannot convert is named by its
// position, with the server's message. The connection goes on serving after each.
TEST_F(FbServerTest, ParameterFailuresNameWhatIsWrong) {
  struct TCase {
    const char* Name;
    const char* Sql;
    TParams Params;
    const char* Kind;
    TFailureCause Cause;
    std::string Text;
  };
  const TCase cases[] = {
      {"too_few",
       "SELECT ID FROM ALL_TYPES WHERE ID = ? AND C_INTEGER = ?",
       {Num("1")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "The statement has 2 parameters; 1 value was given"},
      {"too_many",
       "SELECT ID FROM ALL_TYPES WHERE ID = ? AND C_INTEGER = ?",
       {Num("1"), Num("2"), Num("3")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "The statement has 2 parameters; 3 values were given"},
      {"none_expected",
       "SELECT ID FROM ALL_TYPES WHERE C_CHAR10 = '?'",
       {Num("1")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "The statement has 0 parameters; 1 value was given"},
      {"too_long",
       "SELECT CAST(? AS VARCHAR(10)) FROM RDB$DATABASE",
       {Str(std::string(32766, 'x'))},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 1 is longer than 32765 bytes (32766 in the connection's"},
      {"date_that_is_none",
       "SELECT ID FROM ALL_TYPES WHERE C_INTEGER = ? AND C_DATE = ?",
       {Num("5"), Str("2024-02-30")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 2: Dynamic SQL Error\n-SQL error code = -303\n-conversion error from string "
       "\"2024-02-30\""},
      {"condition_for_an_integer",
       "SELECT ID FROM ALL_TYPES WHERE ID = ?",
       {Str("1 OR 1=1")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 1: Dynamic SQL Error"},
      {"smallint_out_of_range",
       "SELECT ID FROM ALL_TYPES WHERE ID = ? AND C_SMALLINT = ?",
       {TFbParam::Null(), Num("40000")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 2: Dynamic SQL Error\n-SQL error code = -303\n-arithmetic exception, numeric "
       "overflow, or string truncation\n-numeric value is out of range"},
      {"first_of_two_wrong",
       "SELECT ID FROM ALL_TYPES WHERE C_BOOLEAN = ? AND C_TIME = ?",
       {Str("maybe"), Str("25:00")},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 1: "},
      {"text_longer_than_its_column",
       "SELECT ID FROM ALL_TYPES WHERE ID = ? AND C_VARCHAR = ?",
       {Num("1"), Str(std::string(21, 'x'))},
       kKindDbAccess,
       TFailureCause::BadParams,
       "Parameter 2: Dynamic SQL Error\n-SQL error code = -303\n-arithmetic exception, numeric "
       "overflow, or string truncation\n-string right truncation"},
      // The values convert; the statement's own conversion fails and stays the server's.
      {"statement_fails_itself",
       "SELECT CAST(C_VARCHAR AS INTEGER) FROM ALL_TYPES WHERE ID = ?",
       {Num("1")},
       kKindFirebird,
       TFailureCause::Other,
       "conversion error from string"},
      // The guard judges the text: a namespace given as a value is no 'USER_TRANSACTION'.
      {"context_namespace_as_a_value",
       "SELECT RDB$SET_CONTEXT(?, 'A', 'B') FROM RDB$DATABASE",
       {Str("USER_SESSION")},
       kKindDbAccess,
       TFailureCause::Refused,
       "session context variable"},
  };
  auto connection = Connect();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TFailure failure = OpenFailure(*connection, c.Sql, c.Params);
    EXPECT_EQ(failure.Kind(), c.Kind);
    EXPECT_EQ(failure.Cause(), c.Cause);
    EXPECT_TRUE(Contains(failure.Message(), c.Text)) << failure.Message();
    EXPECT_TRUE(connection->Connected());
    EXPECT_EQ(Scalar(*connection, "SELECT C_INTEGER FROM ALL_TYPES WHERE ID = 1"), 5);
  }
}

// Over a UTF8 connection the text goes unconverted, and a marker's length counts characters of
// up to four bytes: twenty "ç" fit VARCHAR(20), twenty-one do not.
TEST_F(FbServerTest, Utf8ConnectionBindsTextAsItIs) {
  TFbConnectionParams params = FDatabase->ConnectionParams();
  params.CharacterSet = "UTF8";
  TFbConnection connection(params, std::chrono::seconds(30));
  connection.Connect();
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "ç";
  EXPECT_EQ(Ids(connection, "SELECT ID FROM ALL_TYPES WHERE C_VARCHAR = ?", {Str("ção é €  ")}),
            std::vector<int64_t>{1});
  EXPECT_EQ(Ids(connection, "SELECT ID FROM ALL_TYPES WHERE C_VARCHAR = ?", {Str(twenty)}),
            std::vector<int64_t>{});
  const TFailure failure =
      OpenFailure(connection, "SELECT ID FROM ALL_TYPES WHERE C_VARCHAR = ?", {Str(twenty + "ç")});
  EXPECT_TRUE(Contains(failure.Message(), "Parameter 1: ")) << failure.Message();
  EXPECT_TRUE(Contains(failure.Message(), "string right truncation")) << failure.Message();
}

}  // namespace
}  // namespace vantiso
