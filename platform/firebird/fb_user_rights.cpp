#include "platform/firebird/fb_user_rights.h"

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

}  // namespace

TFbUserRights ProbeUserRights(TFbConnection& AConnection) {
  TFbQuery query(AConnection);
  query.Open(kRightsQuery);
  if (query.Eof()) throw TFailure("RDB$DATABASE holds no row", kKindDbAccess);
  const TFbRowView row = query.RowView();
  const auto text = [&](int AIndex) {
    return row.IsNull(AIndex) ? std::string() : std::string(TrimControls(row.Bytes(AIndex)));
  };
  TFbUserRights rights;
  rights.UserName = text(0);
  const std::string& charset = AConnection.Params().CharacterSet;
  const std::string shownName = EqualsIgnoringAsciiCase(charset, "WIN1252")
                                    ? Win1252ToUtf8(rights.UserName)
                                    : rights.UserName;
  rights.Sysdba = rights.UserName == "SYSDBA";
  rights.Owner = text(2) == rights.UserName;
  rights.Admin = text(1) == "RDB$ADMIN" || row.Integer(3) > 0;
  rights.SequenceUsage = row.Integer(4) > 0;
  rights.UserName = shownName;
  return rights;
}

}  // namespace vantiso
