// How a described column is read: the type its values are fetched in (the types of later servers
// as the older ones the encoder writes) and how they are delivered (TFbFieldKind) and lie in the
// row buffer (TFbStorage). Pure functions of the described type, no calls into the client library;
// safe from any thread.
#pragma once

#include <optional>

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

}  // namespace vantiso::fb
