#include "service/sql_guard.h"

#include <array>

#include "platform/text/text.h"

namespace vantiso {
namespace {

// Searched in this order, so the order decides which keyword a refusal names ("EXECUTE" before
// "EXEC"). Plain substrings: the guard deliberately errs on the side of refusing, so a column such
// as DATA_ALTERACAO is refused for "ALTER".
constexpr std::array<std::string_view, 24> kForbidden = {
    "INSERT",  "UPDATE", "DELETE",  "DROP",   "ALTER",    "CREATE",    "TRUNCATE",
    "EXECUTE", "GRANT",  "REVOKE",  "COMMIT", "ROLLBACK", "SAVEPOINT", "SET TRANSACTION",
    "MERGE",   "CALL",   "EXEC",    "SP_",    "XP_",      "DBCC",      "SHUTDOWN",
    "KILL",    "BACKUP", "RESTORE",
};

// Removes comments the way the policy has always done it: a "--" cuts the rest of the whole text
// (not just its line), and a block comment's closer is searched from the start of the text.
std::string StripComments(std::string_view ASql) {
  std::string text(ASql);
  const size_t dashes = text.find("--");
  if (dashes != std::string::npos) text.erase(dashes);
  for (size_t opener = text.find("/*"); opener != std::string::npos; opener = text.find("/*")) {
    const size_t closer = text.find("*/");
    if (closer != std::string::npos && closer > opener) {
      text.erase(opener, closer + 2 - opener);
    } else {
      text.erase(opener);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> CheckReadOnlySelect(std::string_view ASql) {
  const std::string stripped = StripComments(ASql);
  const std::string normalised = AsciiUpper(TrimControls(stripped));
  if (!normalised.starts_with("SELECT")) return "SQL BLOQUEADO: não começa com SELECT";
  for (std::string_view keyword : kForbidden) {
    if (normalised.find(keyword) != std::string::npos) {
      return "SQL BLOQUEADO: contém comando proibido: " + std::string(keyword);
    }
  }
  if (stripped.find(';') != std::string::npos) return "SQL BLOQUEADO: contém ponto-e-vírgula";
  return std::nullopt;
}

}  // namespace vantiso
