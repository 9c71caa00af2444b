#include "service/row_encoder.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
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

// A message buffer and its fields' layout made by hand, laid out as the server would lay them:
// each value at an offset of its own, its null flag after it. Fields are added first, then
// values set; the encoder's row view reads the buffer as it stands at each encoding.
class TRowFixture {
 public:
  int Add(std::string AName, TFbFieldKind AKind, TFbStorage AStorage, unsigned ALength = 0,
          bool AUtf8 = false, int AScale = 0) {
    TFbFieldLayout field;
    field.Kind = AKind;
    field.Storage = AStorage;
    field.Length = ALength;
    field.Scale = AScale;
    field.Utf8 = AUtf8;
    field.Offset = Aligned(FBuffer.size());
    unsigned bytes = ALength;
    if (AStorage == TFbStorage::VarText) bytes += sizeof(uint16_t);
    if (AStorage == TFbStorage::Blob) bytes = 8;
    field.NullOffset = Aligned(field.Offset + bytes);
    FBuffer.resize(field.NullOffset + sizeof(int16_t), 0);
    FFields.push_back(field);
    FNames.push_back(std::move(AName));
    return static_cast<int>(FFields.size()) - 1;
  }
  // Lays AValue's bytes at the field's offset (a number, a date's day count...).
  template <class T>
  void Set(int AIndex, T AValue) {
    std::memcpy(Data(AIndex), &AValue, sizeof AValue);
    SetNull(AIndex, false);
  }
  // CHAR padded with blanks to its length; VARCHAR after its length.
  void SetText(int AIndex, std::string_view AText) {
    const TFbFieldLayout& field = FFields[static_cast<std::size_t>(AIndex)];
    unsigned char* out = Data(AIndex);
    if (field.Storage == TFbStorage::VarText) {
      const auto length = static_cast<uint16_t>(AText.size());
      std::memcpy(out, &length, sizeof length);
      out += sizeof length;
    } else {
      std::memset(out, ' ', field.Length);
    }
    std::memcpy(out, AText.data(), AText.size());
    SetNull(AIndex, false);
  }
  // A BLOB, read in these segments.
  void SetBlob(int AIndex, std::vector<std::string> ASegments) {
    FBlobs[AIndex] = std::move(ASegments);
    SetNull(AIndex, false);
  }
  void SetNull(int AIndex, bool ANull) {
    const int16_t flag = ANull ? -1 : 0;
    std::memcpy(FBuffer.data() + FFields[static_cast<std::size_t>(AIndex)].NullOffset, &flag,
                sizeof flag);
  }

  TRowInput Input() const {
    TRowInput input;
    input.Row = TFbRowView(FBuffer.data(), FFields.data(), static_cast<int>(FFields.size()));
    input.Names = FNames;
    input.ReadBlob = [this](int AIndex, const std::function<void(std::string_view)>& ASegment) {
      for (const std::string& segment : FBlobs.at(AIndex)) ASegment(segment);
    };
    input.OtherText = [](int) { return std::string_view("(ARRAY)"); };
    return input;
  }

 private:
  static unsigned Aligned(std::size_t AOffset) {
    return static_cast<unsigned>((AOffset + 7) / 8 * 8);
  }
  unsigned char* Data(int AIndex) {
    return FBuffer.data() + FFields[static_cast<std::size_t>(AIndex)].Offset;
  }

  std::vector<unsigned char> FBuffer;
  std::vector<TFbFieldLayout> FFields;
  std::vector<std::string> FNames;
  std::map<int, std::vector<std::string>> FBlobs;
};

// The row as the encoder writes it into an array that already holds AFirst (a row before it, or
// nothing), with the writer's limit at ALimit.
std::string EncodeWithLimit(TRowEncoder& AEncoder, const std::string& AFirst, std::size_t ALimit) {
  std::string out;
  TJsonWriter writer(out);
  writer.SetLimit(ALimit);
  writer.BeginArray();
  if (!AFirst.empty()) writer.RawValue(AFirst);
  AEncoder.EncodeCurrentRow(writer);
  writer.EndArray();
  return out;
}

// Each row is written whole where the limit leaves room for its most, value by value near it: at
// every limit from well below the answer's end to well past it, the answer is the same bytes,
// and it fails with cause TooLarge exactly when it would end one byte past the limit.
void ExpectSameBytesUpToTheLimit(TRowEncoder& AEncoder, const std::string& AExpectedRow) {
  for (const std::string& first : {std::string(), std::string("{\"A\":1}")}) {
    SCOPED_TRACE(first.empty() ? "first row" : "second row");
    const std::string expected = "[" + first + (first.empty() ? "" : ",") + AExpectedRow + "]";
    // The closing bracket is written after the row: a limit one short of the answer stops there.
    const std::size_t lowest = expected.size() > 40 ? expected.size() - 40 : 0;
    for (std::size_t limit = lowest; limit <= expected.size() + 400; ++limit) {
      try {
        const std::string out = EncodeWithLimit(AEncoder, first, limit);
        ASSERT_LE(expected.size(), limit) << "passed the limit " << limit << ": " << out;
        ASSERT_EQ(out, expected) << "limit " << limit;
      } catch (const TFailure& failure) {
        ASSERT_EQ(failure.Cause(), TFailureCause::TooLarge) << failure.Message();
        ASSERT_GT(expected.size(), limit) << "failed within the limit " << limit;
      }
    }
  }
}

TEST(RowEncoderTest, EachKindIsWrittenTheSameByBothPathsUpToTheLimit) {
  using K = TFbFieldKind;
  using S = TFbStorage;
  struct TCase {
    const char* Name;
    std::function<void(TRowFixture&)> Make;  // adds the field "V" and sets its value
    std::string Expected;                    // the value's JSON
  };
  auto add = [](K AKind, S AStorage, unsigned ALength = 0, bool AUtf8 = false, int AScale = 0) {
    return [=](TRowFixture& AFixture) {
      return AFixture.Add("V", AKind, AStorage, ALength, AUtf8, AScale);
    };
  };
  const auto int16 = add(K::Int32, S::Int16, 2);
  const auto int64 = add(K::Int64, S::Int64, 8);
  const TCase cases[] = {
      {"null", [&](TRowFixture& f) { f.SetNull(int16(f), true); }, "null"},
      {"smallint_min", [&](TRowFixture& f) { f.Set<int16_t>(int16(f), -32768); }, "-32768"},
      {"integer", [&](TRowFixture& f) { f.Set<int32_t>(add(K::Int32, S::Int32, 4)(f), 5); }, "5"},
      {"bigint_max", [&](TRowFixture& f) { f.Set(int64(f), std::numeric_limits<int64_t>::max()); },
       "9223372036854775807"},
      {"bigint_min", [&](TRowFixture& f) { f.Set(int64(f), std::numeric_limits<int64_t>::min()); },
       "-9223372036854775808"},
      {"numeric_18_4",
       [&](TRowFixture& f) {
         f.Set<int64_t>(add(K::Double, S::Int64, 8, false, -4)(f), 123456789012345678);
       },
       "12345678901234.568"},
      {"numeric_9_2_small",
       [&](TRowFixture& f) { f.Set<int32_t>(add(K::Double, S::Int32, 4, false, -2)(f), -1); },
       "-0.01"},
      {"float", [&](TRowFixture& f) { f.Set(add(K::Double, S::Float, 4)(f), 0.1f); },
       "0.10000000149011612"},
      {"double_large", [&](TRowFixture& f) { f.Set(add(K::Double, S::Double, 8)(f), 1e300); },
       "1.0000000000000001E300"},
      {"double_nan", [&](TRowFixture& f) { f.Set(add(K::Double, S::Double, 8)(f), std::nan("")); },
       "\"NaN\""},
      {"true", [&](TRowFixture& f) { f.Set<uint8_t>(add(K::Boolean, S::Boolean, 1)(f), 1); },
       "true"},
      {"false", [&](TRowFixture& f) { f.Set<uint8_t>(add(K::Boolean, S::Boolean, 1)(f), 0); },
       "false"},
      {"char_trailing_blanks",
       [&](TRowFixture& f) { f.SetText(add(K::Text, S::FixedText, 10)(f), " AB"); }, "\" AB\""},
      {"char_all_blank", [&](TRowFixture& f) { f.SetText(add(K::Text, S::FixedText, 5)(f), ""); },
       "\"\""},
      // JSON's escapes: quote, backslash, slash, the short forms and a control byte's \u00XX.
      {"varchar_escapes",
       [&](TRowFixture& f) {
         f.SetText(add(K::Text, S::VarText, 40, true)(f), "a\"b\\c/d\b\f\n\r\t\x01\x1F \x7F");
       },
       "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0001\\u001f \x7F\""},
      {"varchar_utf8_as_is",
       [&](TRowFixture& f) { f.SetText(add(K::Text, S::VarText, 40, true)(f), "ção é €  "); },
       "\"ção é €  \""},
      {"varchar_win1252_converted",
       [&](TRowFixture& f) { f.SetText(add(K::Text, S::VarText, 40)(f), "\xE7\xE3o \x80 \"/"); },
       "\"ção € \\\"\\/\""},
      {"varchar_empty", [&](TRowFixture& f) { f.SetText(add(K::Text, S::VarText, 40)(f), ""); },
       "\"\""},
      {"octets_as_hex",
       [&](TRowFixture& f) {
         f.SetText(add(K::Octets, S::FixedText, 4)(f), std::string_view("\x00\xFF\x7F\x80", 4));
       },
       "\"00FF7F80\""},
      {"date",
       [&](TRowFixture& f) {
         f.Set<int32_t>(add(K::Date, S::Date, 4)(f), EncodeFbDate(2024, 2, 29));
       },
       "\"2024-02-29 00:00:00\""},
      {"time",
       [&](TRowFixture& f) {
         f.Set<uint32_t>(add(K::Time, S::Time, 4)(f), ((14 * 60 + 5) * 60 + 9) * 10000 + 9999);
       },
       "\"1899-12-30 14:05:09\""},
      {"timestamp",
       [&](TRowFixture& f) {
         const int index = add(K::Timestamp, S::Timestamp, 8)(f);
         f.Set(index, ISC_TIMESTAMP{EncodeFbDate(9999, 12, 31), 86399u * 10000});
       },
       "\"9999-12-31 23:59:59\""},
      // A BLOB's UTF-8 text in segments that split a character.
      {"memo_utf8_split",
       [&](TRowFixture& f) {
         f.SetBlob(add(K::Memo, S::Blob, 8, true)(f), {"Ol\xC3", "\xA1, a\xC3\xA7", "\xC3\xA3o\n"});
       },
       "\"Olá, ação\\n\""},
      {"memo_win1252",
       [&](TRowFixture& f) {
         f.SetBlob(add(K::Memo, S::Blob, 8)(f), {"a\xE7", "\x80\"", ""});
       },
       "\"aç€\\\"\""},
      {"binary_as_ansi",
       [&](TRowFixture& f) { f.SetBlob(add(K::Binary, S::Blob, 8)(f), {"A\xC3\xA7\x80"}); },
       "\"AÃ§€\""},
      {"memo_empty", [&](TRowFixture& f) { f.SetBlob(add(K::Memo, S::Blob, 8)(f), {}); }, "\"\""},
      {"array_text_form", [&](TRowFixture& f) { f.SetNull(add(K::Other, S::Other, 8)(f), false); },
       "\"(ARRAY)\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRowFixture fixture;
    c.Make(fixture);
    TRowEncoder encoder(fixture.Input());
    ExpectSameBytesUpToTheLimit(encoder, "{\"V\":" + c.Expected + "}");
  }
}

// A row of many kinds, keys longer than one copy block among them, at every separator form; and
// texts declared too long for one most per query, so each row counts its own texts first.
TEST(RowEncoderTest, ARowOfManyFieldsIsTheSameBytesUpToTheLimit) {
  using K = TFbFieldKind;
  using S = TFbStorage;
  struct TCase {
    const char* Separator;
    const char* Stamp;
  };
  const TCase cases[] = {
      {":", "2023-12-31 23:59:58"},
      {".", "2023-12-31 23.59.58"},
      {"/", "2023-12-31 23\\/59\\/58"},
      {"\"", "2023-12-31 23\\\"59\\\"58"},
      {"\xE2\x88\xB6", "2023-12-31 23∶59∶58"},
  };
  for (const unsigned declared : {40u, 15000u}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Separator) + " " + std::to_string(declared));
      TRowFixture f;
      const int id = f.Add("ID", K::Int32, S::Int32, 4);
      const int name = f.Add("UMA_CHAVE_MAIS_LONGA_QUE_UM_BLOCO", K::Text, S::VarText, declared);
      const int accented = f.Add("Preço", K::Double, S::Int64, 8, false, -2);
      const int stamp = f.Add("S", K::Timestamp, S::Timestamp, 8);
      const int empty = f.Add("E", K::Text, S::VarText, declared, true);
      const int flag = f.Add("B", K::Boolean, S::Boolean, 1);
      f.Set<int32_t>(id, 7);
      f.SetText(name, "\xC7\x80 x\"");
      f.Set<int64_t>(accented, 123456);
      f.Set(stamp, ISC_TIMESTAMP{EncodeFbDate(2023, 12, 31), 86398u * 10000});
      f.SetNull(empty, true);
      f.Set<uint8_t>(flag, 1);
      TRowEncoder encoder(f.Input(), c.Separator);
      ExpectSameBytesUpToTheLimit(
          encoder, std::string("{\"ID\":7,\"UMA_CHAVE_MAIS_LONGA_QUE_UM_BLOCO\":"
                               "\"Ç€ x\\\"\",\"Preço\":1234.5599999999999,\"S\":\"") +
                       c.Stamp + "\",\"E\":null,\"B\":true}");
    }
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
