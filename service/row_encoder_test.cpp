#include "service/row_encoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json_writer.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

TEST(RowEncoderTest, DateTimeIsWrittenByThePattern) {
  struct TCase {
    const char* Name;
    TFbDateTime Value;
    const char* Separator;
    const char* Expected;
  };
  const TCase cases[] = {
      {"first_day", {1, 1, 1, 0, 0, 0}, ":", "0001-01-01 00:00:00"},
      {"last_second", {9999, 12, 31, 23, 59, 59}, ":", "9999-12-31 23:59:59"},
      {"time_only", {1899, 12, 30, 14, 5, 9}, ":", "1899-12-30 14:05:09"},
      {"dot_separator", {2024, 2, 29, 8, 7, 6}, ".", "2024-02-29 08.07.06"},
      {"wide_separator", {2024, 2, 29, 8, 7, 6}, "\xE2\x88\xB6", "2024-02-29 08∶07∶06"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string out = "x";
    AppendDateTime(out, c.Value, c.Separator);
    EXPECT_EQ(out, std::string("x") + c.Expected);
  }
}

class FbServerRowEncoderTest : public FbTempDatabaseTest<FbServerRowEncoderTest> {
 public:
  static void MakeDatabases() { AddDatabase("rows.fdb", FbAllTypesStatements()); }

 protected:
  // Every row of ASql, each encoded as the service encodes it, in one JSON array.
  static std::string Encode(std::string_view ASql, const char* ASeparator = ":") {
    TFbConnection connection(Database().ConnectionParams(), 30s);
    connection.Connect();
    TFbQuery query(connection);
    query.Open(ASql);
    std::string out;
    TJsonWriter writer(out);
    TRowEncoder encoder(query, ASeparator);
    writer.BeginArray();
    for (; !query.Eof(); query.Next()) encoder.EncodeCurrentRow(writer);
    writer.EndArray();
    return out;
  }
};

TEST_F(FbServerRowEncoderTest, EveryColumnTypeIsEncodedByItsKind) {
  const std::string expected =
      "["
      // Edge values of every type.
      "{\"ID\":1,\"C_SMALLINT\":-32768,\"C_INTEGER\":5,\"C_BIGINT\":9223372036854775807,"
      "\"C_BIGINT_MIN\":-9223372036854775808,\"C_NUMERIC92\":5.0,"
      "\"C_NUMERIC184\":12345678901234.568,\"C_DECIMAL41\":-123.40000000000001,"
      "\"C_FLOAT\":0.10000000149011612,\"C_DOUBLE\":3.1415926535897931,\"C_BOOLEAN\":true,"
      "\"C_CHAR10\":\"AB\",\"C_CHAR5\":\"\",\"C_VARCHAR\":\"ção é €  \","
      "\"C_OCTETS\":\"00FF7F80\",\"C_MEMO\":\"Olá, ação\",\"C_BINARY\":\"AÃ§€\","
      "\"C_DATE\":\"2024-02-29 00:00:00\",\"C_TIME\":\"1899-12-30 14:05:09\","
      "\"C_TIMESTAMP\":\"2023-12-31 23:59:58\",\"C_ARRAY\":null},"
      // NULL in every column.
      "{\"ID\":2,\"C_SMALLINT\":null,\"C_INTEGER\":null,\"C_BIGINT\":null,"
      "\"C_BIGINT_MIN\":null,\"C_NUMERIC92\":null,\"C_NUMERIC184\":null,\"C_DECIMAL41\":null,"
      "\"C_FLOAT\":null,\"C_DOUBLE\":null,\"C_BOOLEAN\":null,\"C_CHAR10\":null,"
      "\"C_CHAR5\":null,\"C_VARCHAR\":null,\"C_OCTETS\":null,\"C_MEMO\":null,"
      "\"C_BINARY\":null,\"C_DATE\":null,\"C_TIME\":null,\"C_TIMESTAMP\":null,"
      "\"C_ARRAY\":null},"
      // Range limits; empty text is an empty string, never null.
      "{\"ID\":3,\"C_SMALLINT\":32767,\"C_INTEGER\":-2147483648,\"C_BIGINT\":0,"
      "\"C_BIGINT_MIN\":1,\"C_NUMERIC92\":0.10000000000000001,\"C_NUMERIC184\":-0.0001,"
      "\"C_DECIMAL41\":999.89999999999998,\"C_FLOAT\":-2.5,"
      "\"C_DOUBLE\":1.0000000000000001E300,\"C_BOOLEAN\":false,\"C_CHAR10\":\"ABCDEFGHIJ\","
      "\"C_CHAR5\":\" x\",\"C_VARCHAR\":\"\",\"C_OCTETS\":\"00000000\",\"C_MEMO\":\"\","
      "\"C_BINARY\":\"\",\"C_DATE\":\"0001-01-01 00:00:00\","
      "\"C_TIME\":\"1899-12-30 00:00:00\",\"C_TIMESTAMP\":\"9999-12-31 23:59:59\","
      "\"C_ARRAY\":null}"
      "]";
  EXPECT_EQ(Encode("SELECT * FROM ALL_TYPES ORDER BY ID"), expected);
}

TEST_F(FbServerRowEncoderTest, KeysAndSeparatorsFollowTheQuery) {
  struct TCase {
    const char* Name;
    const char* Sql;
    const char* Separator;
    const char* Expected;
  };
  const TCase cases[] = {
      {"duplicate_names", "SELECT 1 AS ID, 2 AS ID, 3 AS \"id\" FROM RDB$DATABASE", ":",
       "[{\"ID\":1,\"ID_1\":2,\"id_2\":3}]"},
      {"accented_key", "SELECT 'a/b' AS \"Preço\" FROM RDB$DATABASE", ":",
       "[{\"Preço\":\"a\\/b\"}]"},
      {"time_separator", "SELECT C_TIME FROM ALL_TYPES WHERE ID = 1", ".",
       "[{\"C_TIME\":\"1899-12-30 14.05.09\"}]"},
      {"empty_result", "SELECT * FROM ALL_TYPES WHERE ID < 0", ":", "[]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Encode(c.Sql, c.Separator), c.Expected);
  }
}

// A row far from the writer's limit is put together at once; near it, value by value. Both must
// give the same bytes: each row is encoded once with no limit and once with a limit of exactly
// its own length, which leaves no room for the at-once path's estimate.
TEST_F(FbServerRowEncoderTest, ARowPutTogetherAtOnceReadsAsOneWrittenValueByValue) {
  const char* const statements[] = {
      "SELECT ID, C_SMALLINT, C_INTEGER, C_BIGINT, C_BIGINT_MIN, C_NUMERIC92, C_NUMERIC184, "
      "C_DECIMAL41, C_FLOAT, C_DOUBLE, C_BOOLEAN, C_CHAR10, C_CHAR5, C_VARCHAR, C_OCTETS, C_DATE, "
      "C_TIME, C_TIMESTAMP FROM ALL_TYPES ORDER BY ID",
      // Numbers, texts with escapes and accents, and dates across a spread of values.
      "WITH RECURSIVE D(N) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM D WHERE N < "
      "999) "
      "SELECT A.N * 1000 + B.N AS K, (A.N * 1000 + B.N) * 1.37e0 / 3 AS D1, "
      "CAST(A.N * 7919 + B.N AS NUMERIC(18, 4)) / 100 AS D2, -1e0 / (B.N + 1) AS D3, "
      "CAST(B.N * 1e-7 AS FLOAT) AS F, (A.N - 1) * 4611686018427387 AS I, "
      "'a\"b\\c/' || ASCII_CHAR(1 + MOD(B.N, 31)) || _WIN1252 'Ção €' || B.N AS T, "
      "DATEADD(B.N * 997 DAY TO TIMESTAMP '1900-01-01 00:00:00') + B.N / 86400.0 AS S "
      "FROM D A JOIN D B ON A.N < 3",
      // Texts declared so long that each row counts its own texts' lengths first.
      "SELECT CAST('a\"b/' || ID AS VARCHAR(15000)) AS W1, "
      "CAST(_WIN1252 'Ção' || C_VARCHAR AS VARCHAR(15000)) AS W2, ID FROM ALL_TYPES",
  };
  for (const char* separator : {":", ".", "/", "\xE2\x88\xB6"}) {
    for (const char* sql : statements) {
      SCOPED_TRACE(std::string(separator) + " " + sql);
      TFbConnection connection(Database().ConnectionParams(), 30s);
      connection.Connect();
      TFbQuery query(connection);
      query.Open(sql);
      TRowEncoder encoder(query, separator);
      int rows = 0;
      for (; !query.Eof(); query.Next(), ++rows) {
        std::string atOnce;
        TJsonWriter free(atOnce);
        encoder.EncodeCurrentRow(free);
        std::string byValue;
        TJsonWriter tight(byValue);
        tight.SetLimit(atOnce.size());
        encoder.EncodeCurrentRow(tight);
        ASSERT_EQ(atOnce, byValue) << "row " << rows;
      }
      EXPECT_GT(rows, 2);
    }
  }
}

}  // namespace
}  // namespace vantiso
