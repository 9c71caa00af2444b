#include "platform/firebird/fb_user_rights.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/text/text.h"

namespace vantiso {
namespace {

// Firebird 3 keeps no owner column for the database itself; its system tables belong to the
// user who created it. In RDB$USER_PRIVILEGES, 'M' is membership of a role and 'G' the USAGE
// of an object of type 14, a sequence; grants to PUBLIC hold for every user.
constexpr const char* kRightsQuery =
    "SELECT CURRENT_USER, CURRENT_ROLE,"
    " (SELECT R.RDB$OWNER_NAME FROM RDB$RELATIONS R"
    "  WHERE R.RDB$RELATION_NAME = 'RDB$DATABASE'),"
    " (SELECT COUNT(*) FROM RDB$USER_PRIVILEGES P"
    "  WHERE P.RDB$PRIVILEGE = 'M' AND P.RDB$RELATION_NAME = 'RDB$ADMIN'"
    "  AND P.RDB$USER IN (CURRENT_USER, 'PUBLIC')),"
    " (SELECT COUNT(*) FROM RDB$USER_PRIVILEGES P"
    "  WHERE P.RDB$PRIVILEGE = 'G' AND P.RDB$OBJECT_TYPE = 14"
    "  AND P.RDB$USER IN (CURRENT_USER, CURRENT_ROLE, 'PUBLIC'))"
    " FROM RDB$DATABASE";

// What reads or runs what, as rows of (tag, from, to); each object is written as a letter for its
// kind ('R' table or view, 'P' procedure, 'F' function, 'K' package) and its name. Tag 'E': from
// uses to, where to may also be 'S' and a sequence, or 'W' and a table written. The uses come
// from RDB$DEPENDENCIES (a computed column, in a view's select list too, stands there under its
// domain, RDB$n, and counts for its table; a packaged routine counts for its package) and from
// the rights views and routines hold themselves in RDB$USER_PRIVILEGES (a routine may reach an
// object only through EXECUTE STATEMENT, which leaves no dependency). A view, computed column,
// routine or package whose source calls RDB$SET_CONTEXT for another namespace than
// USER_TRANSACTION writes too ('W' RDB$SET_CONTEXT): a session's variable stays on the pooled
// connection for the next page. The source is looked at as text, blanks dropped, so a call written
// otherwise, or one in a comment, counts as well. Tag 'U': an object the connection's user may
// read or run. scripts/vantiso-usuario.sh reads the same uses.
constexpr const char* kReachQuery =
    "SELECT 'E',"
    " CASE D.RDB$DEPENDENT_TYPE WHEN 5 THEN 'P' WHEN 15 THEN 'F' WHEN 18 THEN 'K' WHEN 19"
    "  THEN 'K' ELSE 'R' END || TRIM(TRAILING FROM D.RDB$DEPENDENT_NAME),"
    " CASE WHEN D.RDB$PACKAGE_NAME IS NOT NULL THEN 'K' || TRIM(TRAILING FROM D.RDB$PACKAGE_NAME)"
    "  ELSE CASE D.RDB$DEPENDED_ON_TYPE WHEN 14 THEN 'S' WHEN 5 THEN 'P' WHEN 15 THEN 'F'"
    "  WHEN 18 THEN 'K' WHEN 19 THEN 'K' ELSE 'R' END"
    "  || TRIM(TRAILING FROM D.RDB$DEPENDED_ON_NAME) END"
    " FROM RDB$DEPENDENCIES D"
    " WHERE D.RDB$DEPENDENT_TYPE IN (0, 1, 5, 15, 18, 19)"
    " AND D.RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 14, 15, 18, 19)"
    " UNION ALL SELECT 'E', 'R' || TRIM(TRAILING FROM F.RDB$RELATION_NAME),"
    " CASE WHEN D.RDB$PACKAGE_NAME IS NOT NULL THEN 'K' || TRIM(TRAILING FROM D.RDB$PACKAGE_NAME)"
    "  ELSE CASE D.RDB$DEPENDED_ON_TYPE WHEN 14 THEN 'S' WHEN 5 THEN 'P' WHEN 15 THEN 'F'"
    "  WHEN 18 THEN 'K' WHEN 19 THEN 'K' ELSE 'R' END"
    "  || TRIM(TRAILING FROM D.RDB$DEPENDED_ON_NAME) END"
    " FROM RDB$DEPENDENCIES D JOIN RDB$RELATION_FIELDS F"
    " ON F.RDB$FIELD_SOURCE = D.RDB$DEPENDENT_NAME"
    " WHERE D.RDB$DEPENDENT_TYPE = 3 AND D.RDB$DEPENDED_ON_TYPE IN (0, 1, 5, 14, 15, 18, 19)"
    " UNION ALL SELECT 'E',"
    " CASE P.RDB$USER_TYPE WHEN 5 THEN 'P' WHEN 15 THEN 'F' WHEN 18 THEN 'K' ELSE 'R' END"
    "  || TRIM(TRAILING FROM P.RDB$USER),"
    " CASE WHEN P.RDB$PRIVILEGE IN ('I', 'U', 'D') THEN 'W' WHEN P.RDB$PRIVILEGE = 'G' THEN 'S'"
    "  WHEN P.RDB$PRIVILEGE = 'S' THEN 'R' WHEN P.RDB$OBJECT_TYPE = 5 THEN 'P'"
    "  WHEN P.RDB$OBJECT_TYPE = 15 THEN 'F' ELSE 'K' END"
    "  || TRIM(TRAILING FROM P.RDB$RELATION_NAME)"
    " FROM RDB$USER_PRIVILEGES P WHERE P.RDB$USER_TYPE IN (1, 5, 15, 18) AND ("
    "  (P.RDB$PRIVILEGE IN ('I', 'U', 'D') AND P.RDB$USER_TYPE <> 1 AND P.RDB$OBJECT_TYPE = 0)"
    "  OR (P.RDB$PRIVILEGE = 'G' AND P.RDB$OBJECT_TYPE = 14)"
    "  OR (P.RDB$PRIVILEGE = 'S' AND P.RDB$OBJECT_TYPE = 0)"
    "  OR (P.RDB$PRIVILEGE = 'X' AND P.RDB$OBJECT_TYPE IN (5, 15, 18)))"
    " UNION ALL SELECT 'E', S.O, 'WRDB$SET_CONTEXT' FROM ("
    "  SELECT 'R' || TRIM(TRAILING FROM R.RDB$RELATION_NAME) AS O, R.RDB$VIEW_SOURCE AS SRC"
    "  FROM RDB$RELATIONS R WHERE R.RDB$VIEW_SOURCE IS NOT NULL"
    "  UNION ALL SELECT 'R' || TRIM(TRAILING FROM RF.RDB$RELATION_NAME), F.RDB$COMPUTED_SOURCE"
    "  FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE"
    "  WHERE F.RDB$COMPUTED_SOURCE IS NOT NULL"
    "  UNION ALL SELECT CASE WHEN P.RDB$PACKAGE_NAME IS NULL"
    "   THEN 'P' || TRIM(TRAILING FROM P.RDB$PROCEDURE_NAME)"
    "   ELSE 'K' || TRIM(TRAILING FROM P.RDB$PACKAGE_NAME) END, P.RDB$PROCEDURE_SOURCE"
    "  FROM RDB$PROCEDURES P WHERE P.RDB$PROCEDURE_SOURCE IS NOT NULL"
    "  UNION ALL SELECT CASE WHEN F.RDB$PACKAGE_NAME IS NULL"
    "   THEN 'F' || TRIM(TRAILING FROM F.RDB$FUNCTION_NAME)"
    "   ELSE 'K' || TRIM(TRAILING FROM F.RDB$PACKAGE_NAME) END, F.RDB$FUNCTION_SOURCE"
    "  FROM RDB$FUNCTIONS F WHERE F.RDB$FUNCTION_SOURCE IS NOT NULL"
    "  UNION ALL SELECT 'K' || TRIM(TRAILING FROM K.RDB$PACKAGE_NAME), K.RDB$PACKAGE_BODY_SOURCE"
    "  FROM RDB$PACKAGES K WHERE K.RDB$PACKAGE_BODY_SOURCE IS NOT NULL) S"
    " WHERE POSITION('RDB$SET_CONTEXT' IN REPLACE(REPLACE(UPPER(S.SRC), ' ', ''),"
    "  'RDB$SET_CONTEXT(''USER_TRANSACTION''', '')) > 0"
    " UNION ALL SELECT 'U',"
    " CASE WHEN P.RDB$PRIVILEGE = 'S' THEN 'R' WHEN P.RDB$OBJECT_TYPE = 5 THEN 'P'"
    "  WHEN P.RDB$OBJECT_TYPE = 15 THEN 'F' ELSE 'K' END"
    "  || TRIM(TRAILING FROM P.RDB$RELATION_NAME), NULL"
    " FROM RDB$USER_PRIVILEGES P"
    " WHERE P.RDB$USER IN (CURRENT_USER, CURRENT_ROLE, 'PUBLIC') AND P.RDB$USER_TYPE IN (8, 13)"
    " AND ((P.RDB$PRIVILEGE = 'S' AND P.RDB$OBJECT_TYPE = 0)"
    "  OR (P.RDB$PRIVILEGE = 'X' AND P.RDB$OBJECT_TYPE IN (5, 15, 18)))";

// The names of the objects the user may read or run that reach a sequence or a written table
// along the uses kReachQuery gives. Walked backwards from the sequences and tables, so a cycle
// of procedures that call each other ends the walk like any other object already seen.
std::vector<std::string> ReachedWrites(TFbConnection& AConnection) {
  std::map<std::string, std::vector<std::string>> usedBy;
  std::set<std::string> granted;
  std::vector<std::string> pending;
  TFbQuery query(AConnection);
  for (query.Open(kReachQuery); !query.Eof(); query.Next()) {
    const TFbRowView row = query.RowView();
    if (row.IsNull(1)) continue;
    std::string from(row.Bytes(1));
    if (row.Bytes(0) == "U") {
      granted.insert(std::move(from));
      continue;
    }
    if (row.IsNull(2)) continue;
    std::string to(row.Bytes(2));
    if (to[0] == 'S' || to[0] == 'W') pending.push_back(from);
    usedBy[std::move(to)].push_back(std::move(from));
  }
  std::set<std::string> reaching;
  while (!pending.empty()) {
    std::string key = std::move(pending.back());
    pending.pop_back();
    if (!reaching.insert(key).second) continue;
    const auto users = usedBy.find(key);
    if (users == usedBy.end()) continue;
    pending.insert(pending.end(), users->second.begin(), users->second.end());
  }
  std::vector<std::string> names;
  for (const std::string& key : granted) {
    if (reaching.count(key) != 0) names.push_back(key.substr(1));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

TFbUserRights ProbeUserRights(TFbConnection& AConnection) {
  TFbUserRights rights;
  const std::string& charset = AConnection.CharacterSet();
  {
    // Closed before the next query opens: one statement at a time on the attachment, so that
    // an attachment lost under one leaves no other behind it.
    TFbQuery query(AConnection);
    query.Open(kRightsQuery);
    if (query.Eof()) throw TFailure("RDB$DATABASE holds no row", kKindDbAccess);
    const TFbRowView row = query.RowView();
    const auto text = [&](int AIndex) {
      return row.IsNull(AIndex) ? std::string() : std::string(TrimControls(row.Bytes(AIndex)));
    };
    rights.UserName = text(0);
    rights.Sysdba = rights.UserName == "SYSDBA";
    rights.Owner = text(2) == rights.UserName;
    rights.Admin = text(1) == "RDB$ADMIN" || row.Integer(3) > 0;
    rights.SequenceUsage = row.Integer(4) > 0;
  }
  if (EqualsIgnoringAsciiCase(charset, "WIN1252")) {
    rights.UserName = Win1252ToUtf8(rights.UserName);
  }
  rights.ReachesWrites = ReachedWrites(AConnection);
  if (EqualsIgnoringAsciiCase(charset, "WIN1252")) {
    for (std::string& name : rights.ReachesWrites) name = Win1252ToUtf8(name);
  }
  return rights;
}

}  // namespace vantiso
