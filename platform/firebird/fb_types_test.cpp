/*
 * Checks how a Firebird column's type code becomes the type it is fetched in, its kind and
 * storage, its row layout and its SQL name, when a catalogue declaration may name it, and how a
 * UTC offset is written. Each test walks a table of cases and gives each row to one function, with
 * no connection opened. The tables share nothing, so a row can be added to one without touching
 * the others. Only the last test changes state outside itself, the process's TZ variable, and it
 * puts that back before it ends.
 */
#include "platform/firebird/fb_types.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/firebird/fb_session.h"

namespace vantiso::fb {
namespace {

using K = TFbFieldKind;
using S = TFbStorage;

TEST(FbTypes, EachDescribedTypeIsFetchedAsTheEncoderWritesIt) {
  const struct {
    unsigned Type;
    // An empty value means the column is fetched as described. The unknown code 32000 gives it
    // too, so an unknown type is not refused at this step but by ClassifyColumn.
    std::optional<TFbFetchType> Fetch;
  } cases[] = {
      {kSqlInt128, TFbFetchType{SQL_DOUBLE, 8}},
      {kSqlDecFloat16, TFbFetchType{SQL_DOUBLE, 8}},
      {kSqlDecFloat34, TFbFetchType{SQL_DOUBLE, 8}},
      {kSqlTimestampTz, TFbFetchType{SQL_TIMESTAMP, 8}},
      {kSqlTimestampTzEx, TFbFetchType{SQL_TIMESTAMP, 8}},
      {kSqlTimeTz, TFbFetchType{SQL_TYPE_TIME, 4}},
      {kSqlTimeTzEx, TFbFetchType{SQL_TYPE_TIME, 4}},
      {SQL_INT64, std::nullopt},
      {SQL_TIMESTAMP, std::nullopt},
      {SQL_VARYING, std::nullopt},
      {32000, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FetchTypeOf(c.Type), c.Fetch) << c.Type;
}

// Scale turns a whole number into a Double without changing its storage: SQL_LONG is Int32 at
// scale 0, but at scale -2 a stored 12345 stands for 123.45, still read from an Int32. The
// sub-type separates Memo from Binary, and OCTETS separates raw bytes from Text.
TEST(FbTypes, EachFetchedTypeHasItsKindAndStorage) {
  const struct {
    const char* Name;
    TFbDescribedColumn Column;
    // Other and empty differ: an array or a bare NULL is known and gets Other, while an empty
    // value means the type is refused.
    std::optional<TFbFieldClass> Class;
  } cases[] = {
      {"char", {SQL_TEXT, 0, 0, 53}, TFbFieldClass{K::Text, S::FixedText}},
      {"varchar", {SQL_VARYING, 0, 0, 4}, TFbFieldClass{K::Text, S::VarText}},
      {"char_octets", {SQL_TEXT, 0, 0, kCharsetOctets}, TFbFieldClass{K::Octets, S::FixedText}},
      {"varchar_octets", {SQL_VARYING, 0, 0, kCharsetOctets}, TFbFieldClass{K::Octets, S::VarText}},
      {"memo", {SQL_BLOB, isc_blob_text, 0, 53}, TFbFieldClass{K::Memo, S::Blob}},
      {"binary", {SQL_BLOB, 0, 0, 0}, TFbFieldClass{K::Binary, S::Blob}},
      {"smallint", {SQL_SHORT, 0, 0, 0}, TFbFieldClass{K::Int32, S::Int16}},
      {"numeric_4_1", {SQL_SHORT, 0, -1, 0}, TFbFieldClass{K::Double, S::Int16}},
      {"integer", {SQL_LONG, 0, 0, 0}, TFbFieldClass{K::Int32, S::Int32}},
      {"numeric_9_2", {SQL_LONG, 0, -2, 0}, TFbFieldClass{K::Double, S::Int32}},
      {"bigint", {SQL_INT64, 0, 0, 0}, TFbFieldClass{K::Int64, S::Int64}},
      {"numeric_18_4", {SQL_INT64, 0, -4, 0}, TFbFieldClass{K::Double, S::Int64}},
      {"float", {SQL_FLOAT, 0, 0, 0}, TFbFieldClass{K::Double, S::Float}},
      {"double", {SQL_DOUBLE, 0, 0, 0}, TFbFieldClass{K::Double, S::Double}},
      {"boolean", {SQL_BOOLEAN, 0, 0, 0}, TFbFieldClass{K::Boolean, S::Boolean}},
      {"date", {SQL_TYPE_DATE, 0, 0, 0}, TFbFieldClass{K::Date, S::Date}},
      {"time", {SQL_TYPE_TIME, 0, 0, 0}, TFbFieldClass{K::Time, S::Time}},
      {"timestamp", {SQL_TIMESTAMP, 0, 0, 0}, TFbFieldClass{K::Timestamp, S::Timestamp}},
      {"array", {SQL_ARRAY, 0, 0, 0}, TFbFieldClass{K::Other, S::Other}},
      {"bare_null", {SQL_NULL, 0, 0, 0}, TFbFieldClass{K::Other, S::Other}},
      // Never fetched as described (FetchTypeOf converts them), and a code of a later server.
      {"int128_as_described", {kSqlInt128, 0, 0, 0}, std::nullopt},
      {"unknown", {32000, 0, 0, 0}, std::nullopt},
  };
  // The name marks the failing row because type codes repeat, as SQL_SHORT does for smallint and
  // numeric_4_1.
  for (const auto& c : cases) EXPECT_EQ(ClassifyColumn(c.Column), c.Class) << c.Name;
}

// The layout adds to the class what the connection says of text: UTF-8 for text of a character
// set other than NONE over a UTF-8 connection; Windows-1252 otherwise, BLOBs of other sub-types
// and OCTETS always raw.
TEST(FbTypes, EachDescribedColumnHasItsLayout) {
  const struct {
    const char* Name;
    TFbDescribedColumn Column;
    // Bytes, not characters: 240 is what 60 characters take in UTF8 at 4 bytes each. The layout
    // must carry it over unchanged.
    unsigned Length;
    // The connection outweighs the column's own character set: memo_utf8 and memo_win1252 differ
    // only in this flag, and only the first expects Utf8.
    bool ConvertText;  // a Windows-1252 connection
    std::optional<TFbFieldLayout> Layout;
  } cases[] = {
      {"varchar_win1252",
       {SQL_VARYING, 0, 0, 53},
       60,
       true,
       TFbFieldLayout{K::Text, S::VarText, 0, 60, 0, 0, false}},
      {"varchar_utf8",
       {SQL_VARYING, 0, 0, kCharsetUtf8},
       240,
       false,
       TFbFieldLayout{K::Text, S::VarText, 0, 240, 0, 0, true}},
      {"char_none_utf8_connection",
       {SQL_TEXT, 0, 0, kCharsetNone},
       10,
       false,
       TFbFieldLayout{K::Text, S::FixedText, 0, 10, 0, 0, false}},
      {"octets_utf8_connection",
       {SQL_TEXT, 0, 0, kCharsetOctets},
       4,
       false,
       TFbFieldLayout{K::Octets, S::FixedText, 0, 4, 0, 0, false}},
      {"memo_utf8",
       {SQL_BLOB, isc_blob_text, 0, kCharsetUtf8},
       8,
       false,
       TFbFieldLayout{K::Memo, S::Blob, 0, 8, 0, 0, true}},
      {"memo_win1252",
       {SQL_BLOB, isc_blob_text, 0, kCharsetUtf8},
       8,
       true,
       TFbFieldLayout{K::Memo, S::Blob, 0, 8, 0, 0, false}},
      {"binary_utf8_connection",
       {SQL_BLOB, 0, 0, kCharsetNone},
       8,
       false,
       TFbFieldLayout{K::Binary, S::Blob, 0, 8, 0, 0, false}},
      {"numeric_15_2",
       {SQL_INT64, 1, -2, 0},
       8,
       true,
       TFbFieldLayout{K::Double, S::Int64, -2, 8, 0, 0, false}},
      {"timestamp",
       {SQL_TIMESTAMP, 0, 0, 0},
       8,
       false,
       TFbFieldLayout{K::Timestamp, S::Timestamp, 0, 8, 0, 0, false}},
      {"unknown", {32000, 0, 0, 0}, 8, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::optional<TFbFieldLayout> layout = FieldLayoutOf(c.Column, c.Length, c.ConvertText);
    // Fatal on purpose: if only one side had a value, the code below would read an empty optional.
    ASSERT_EQ(layout.has_value(), c.Layout.has_value());
    if (!layout) continue;
    // Compared field by field, so a failure tells which one is wrong; the two zeros before the
    // flag in each expected layout are not compared.
    EXPECT_EQ(layout->Kind, c.Layout->Kind);
    EXPECT_EQ(layout->Storage, c.Layout->Storage);
    EXPECT_EQ(layout->Scale, c.Layout->Scale);
    EXPECT_EQ(layout->Length, c.Layout->Length);
    EXPECT_EQ(layout->Utf8, c.Layout->Utf8);
  }
}

// What the catalogue cannot tell (an expression's column) is named from the description alone:
// an exact number's precision is then the most its storage holds. The server suites check the
// declared types of every kind of column.
TEST(FbTypes, TypesWithoutADeclarationAreNamedFromTheirStorage) {
  // A known precision wins over the storage's maximum: SQL_INT64 at scale -4 with precision 15
  // gives NUMERIC(15,4), not 18 digits. A scale or a sub-type alone is enough for the NUMERIC or
  // DECIMAL form.
  const struct {
    TFbColumnType Type;
    const char* Text;
  } cases[] = {
      {{SQL_SHORT, 0, -1, 0, 0, 0}, "NUMERIC(4,1)"},
      {{SQL_LONG, 2, -2, 0, 0, 0}, "DECIMAL(9,2)"},
      {{SQL_INT64, 1, 0, 0, 0, 0}, "NUMERIC(18,0)"},
      {{kSqlInt128, 0, -2, 0, 0, 0}, "NUMERIC(38,2)"},
      {{SQL_INT64, 1, -4, 15, 0, 0}, "NUMERIC(15,4)"},
      {{SQL_VARYING, 0, 0, 0, 16, kCharsetOctets}, "VARCHAR(16) CHARACTER SET OCTETS"},
      {{SQL_BLOB, 7, 0, 0, 0, 0}, "BLOB SUB_TYPE 7"},
      {{kSqlTimeTzEx, 0, 0, 0, 0, 0}, "TIME WITH TIME ZONE"},
      {{32000, 0, 0, 0, 0, 0}, "UNKNOWN(32000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColumnTypeText(c.Type), c.Text) << c.Text;
}

// A declaration names a column only when it is the type the server described (a later server's
// type as the session binds it).
TEST(FbTypes, ADeclarationNamesAColumnOnlyWhenItFits) {
  // The fit runs one way: a declared INT128 fits a described DOUBLE, but a declared DOUBLE does
  // not fit INT128. In int128_bound the scales differ (-2 and 0) and it still fits, as a bound
  // type has lost its scale.
  const struct {
    const char* Name;
    TFbColumnType Declared;
    TFbDescribedColumn Described;
    bool Fits;
  } cases[] = {
      {"same", {SQL_INT64, 1, -4, 18, 0, 0}, {SQL_INT64, 1, -4, 0}, true},
      {"other_scale", {SQL_INT64, 1, -4, 18, 0, 0}, {SQL_INT64, 1, -2, 0}, false},
      {"other_storage", {SQL_LONG, 1, -2, 9, 0, 0}, {SQL_INT64, 1, -2, 0}, false},
      {"int128_bound", {kSqlInt128, 1, -2, 38, 0, 0}, {SQL_DOUBLE, 0, 0, 0}, true},
      {"decfloat_bound", {kSqlDecFloat34, 0, 0, 0, 0, 0}, {SQL_DOUBLE, 0, 0, 0}, true},
      {"zoned_bound", {kSqlTimestampTz, 0, 0, 0, 0, 0}, {SQL_TIMESTAMP, 0, 0, 0}, true},
      {"double_is_no_int128", {SQL_DOUBLE, 0, 0, 0, 0, 0}, {kSqlInt128, 0, 0, 0}, false},
      {"char_is_no_varchar", {SQL_TEXT, 0, 0, 0, 10, 4}, {SQL_VARYING, 0, 0, 4}, false},
      {"blob_sub_type", {SQL_BLOB, 1, 0, 0, 0, 4}, {SQL_BLOB, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeclaredFitsDescribed(c.Declared, c.Described), c.Fits) << c.Name;
  }
}

#ifndef _WIN32
// The session's time zone is the machine's offset at the moment, daylight saving included.
TEST(FbSession, UtcOffsetIsThisMachinesAtThatMoment) {
  const char* saved = std::getenv("TZ");
  // Copied before the first setenv, which may invalidate what getenv returned; afterwards the
  // pointer is only tested for null.
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    // POSIX writes the offset as what is added to local time to reach UTC, so its sign is the
    // reverse of the expected text: "<-03>3" gives "-03:00".
    const char* Zone;
    // The same zone with two moments gives two offsets, which shows that the offset is taken at
    // this time and not at the time of the run.
    std::time_t When;
    const char* Offset;
  } cases[] = {
      {"<-03>3", 0, "-03:00"},
      {"<+0530>-5:30", 0, "+05:30"},
      {"UTC0", 1798000000, "+00:00"},
      // Central European: +01:00 in January, +02:00 in July 2026.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1767225600, "+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1783000000, "+02:00"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.Zone, 1);
    // Makes the C library read the changed TZ; not every conversion to local time does so itself.
    tzset();
    // Not fatal, so that a wrong offset still lets the test reach the restoring of TZ below.
    EXPECT_EQ(UtcOffsetText(c.When), c.Offset) << c.Zone;
  }
  // An unset TZ must be unset again, since an empty one is a different setting from the system's
  // default zone.
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}
#endif

}  // namespace
}  // namespace vantiso::fb
