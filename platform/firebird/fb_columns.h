// What a reader of an answer is told about its columns: each one's type as SQL declares it
// ("NUMERIC(18,4)", "VARCHAR(60)", "TIMESTAMP WITH TIME ZONE"…) and whether it may be null. A
// column of a table, a view or a selectable procedure is named by its declaration in the
// database's catalogue, so it keeps its precision (NUMERIC(5,2) and not the NUMERIC(9,2) its
// storage would say), its character length and, on Firebird 4 and later, the types the session
// binds as older ones (INT128, DECFLOAT, zoned times); any other column (an expression) by what
// the server describes, the later types among them as bound. Same threads as the query.
#pragma once

#include <string>
#include <vector>

namespace vantiso {

class TFbConnection;
class TFbQuery;

struct TFbColumnInfo {
  std::string Type;
  bool Nullable = true;  // as the server describes the column
};

// One per field of AQuery (open on AConnection), in order. When a column comes from a table, view
// or procedure, reads their declarations with one statement on AConnection in a read-only
// transaction of its own; throws what TFbQuery throws (a time-out, a lost connection, a cancel).
std::vector<TFbColumnInfo> ColumnInfo(TFbConnection& AConnection, const TFbQuery& AQuery);

}  // namespace vantiso
