// How a described column is read: the type its values are fetched in (the types of later servers
// as the older ones the encoder writes) and how they are delivered (TFbFieldKind) and lie in the
// row buffer (TFbStorage); and how its type is named for a reader of the answer, as SQL declares
// it. Pure functions of the described or declared type, no calls into the client library; safe
// from any thread.
#pragma once

#include <optional>
#include <string>

#include "platform/firebird/fb_row.h"

namespace vantiso::fb {

// Type codes of later servers that the Firebird 3 client's headers do not name.
inline constexpr unsigned kSqlTimestampTzEx = 32748;
inline constexpr unsigned kSqlTimeTzEx = 32750;
inline constexpr unsigned kSqlInt128 = 32752;
inline constexpr unsigned kSqlTimestampTz = 32754;
inline constexpr unsigned kSqlTimeTz = 32756;
inline constexpr unsigned kSqlDecFloat16 = 32760;
inline constexpr unsigned kSqlDecFloat34 = 32762;

inline constexpr unsigned kCharsetNone = 0;
inline constexpr unsigned kCharsetOctets = 1;
inline constexpr unsigned kCharsetUnicodeFss = 3;
inline constexpr unsigned kCharsetUtf8 = 4;

// A column as the server describes it (IMessageMetadata's type with its null flag bit cleared).
struct TFbDescribedColumn {
  unsigned Type = 0;
  int SubType = 0;
  int Scale = 0;
  unsigned CharSet = 0;
};

// The type a column is fetched in when that is not the described one.
struct TFbFetchType {
  unsigned Type = 0;
  unsigned Length = 0;  // with a scale of 0
  bool operator==(const TFbFetchType&) const = default;
};

// INT128 (NUMERIC and DECIMAL of 19 to 38 digits among them) and DECFLOAT as DOUBLE PRECISION,
// TIMESTAMP and TIME WITH TIME ZONE as the plain ones; nothing for every other type. The session's
// binding (fb_connection.cpp) has a Firebird 4 or later server do this itself; this is for a
// server that did not.
std::optional<TFbFetchType> FetchTypeOf(unsigned ADescribedType);

struct TFbFieldClass {
  TFbFieldKind Kind = TFbFieldKind::Other;
  TFbStorage Storage = TFbStorage::Other;
  bool operator==(const TFbFieldClass&) const = default;
};

// How the values of a column fetched as AColumn are delivered and stored; nothing for a type code
// this layer does not know (a later server's), which must fail the statement rather than be
// written as something it is not. Arrays and the type of a bare NULL are known, as Other.
std::optional<TFbFieldClass> ClassifyColumn(const TFbDescribedColumn& AColumn);

// The layout of a column fetched as AColumn, ALength bytes long in the row buffer, over a
// connection that speaks Windows-1252 (AConvertText) or UTF-8: its kind, storage, scale and
// length, and whether its text is UTF-8 (Text and Memo in a character set other than NONE, over
// a UTF-8 connection). Offsets are the message's, left at 0 here. Nothing where ClassifyColumn
// gives nothing.
std::optional<TFbFieldLayout> FieldLayoutOf(const TFbDescribedColumn& AColumn, unsigned ALength,
                                            bool AConvertText);

// A column's type as SQL declares it: from the catalogue for a column of a table, a view or a
// selectable procedure, otherwise from what the server describes.
struct TFbColumnType {
  unsigned Type = 0;  // a message's type code (SQL_VARYING, SQL_INT64, kSqlInt128…)
  int SubType = 0;    // a BLOB's sub-type; an exact number's 1 (NUMERIC) or 2 (DECIMAL), or 0
  int Scale = 0;
  int Precision = 0;        // an exact number's digits; 0 when not known
  unsigned Characters = 0;  // CHAR and VARCHAR: the length in characters
  unsigned CharSet = 0;
};

// "VARCHAR(60)", "NUMERIC(18,4)", "DECIMAL(9,2)", "BLOB SUB_TYPE TEXT", "TIMESTAMP WITH TIME
// ZONE", "DECFLOAT(34)"… An exact number with a scale or a NUMERIC/DECIMAL sub-type is written
// with its precision, and without one known, with the most digits its storage holds (4, 9, 18,
// 38); text in CHARACTER SET OCTETS says so (its values are written as hex). An unknown type code
// gives "UNKNOWN(code)".
std::string ColumnTypeText(const TFbColumnType& AType);

// How many bytes a character takes at most in the character set: 4 in UTF8, 3 in UNICODE_FSS, 2
// in the double-byte sets of East Asia, 1 in every other (NONE, OCTETS, WIN1252…). A text column's
// length in a message is its characters times this.
unsigned BytesPerCharacter(unsigned ACharSet);

// The catalogue's type code (RDB$FIELDS.RDB$FIELD_TYPE) as a message's; nothing for a code with
// no such counterpart.
std::optional<unsigned> MessageTypeOfCatalogue(int ACatalogueType);

// Whether a column the catalogue declares as ADeclared can be the one the server described as
// ADescribed: the declared type, or the older one the session binds it as (FetchTypeOf), with the
// same scale for exact numbers and the same sub-type for BLOBs. A declaration that does not fit is
// not used: the description names the column instead.
bool DeclaredFitsDescribed(const TFbColumnType& ADeclared, const TFbDescribedColumn& ADescribed);

}  // namespace vantiso::fb
