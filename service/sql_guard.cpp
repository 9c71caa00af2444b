#include "service/sql_guard.h"

#include <array>

#include "platform/firebird/fb_sql_lexer.h"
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

// The policy's reading: comments removed its own way, then SELECT first, no forbidden keyword, no
// semicolon.
std::optional<std::string> CheckStrippedText(std::string_view ASql) {
  const std::string stripped = StripPolicyComments(ASql);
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

// The server's reading. The policy's comment removal differs from Firebird's (a "--" ends at the
// line's end there, "/*/" opens a comment that the next "*/" closes), so text that the policy
// reads as a comment can be the statement the server runs, and the other way round: the first
// word the server reads must be SELECT too. A semicolon needs no second look: Firebird 3 runs one
// statement and refuses any text after a trailing semicolon.
std::optional<std::string> CheckServerReading(std::string_view ASql) {
  TFbSqlLexer lexer(ASql);
  TFbToken first;
  if (!lexer.NextSignificant(first) || first.Kind != TFbTokenKind::Word ||
      !EqualsIgnoringAsciiCase(first.Text, "SELECT")) {
    return "SQL BLOQUEADO: para o banco não começa com SELECT";
  }
  return std::nullopt;
}

}  // namespace

std::string StripPolicyComments(std::string_view ASql) {
  const std::string_view text = ASql.substr(0, ASql.find("--"));
  std::string out;
  out.reserve(text.size());
  // Whether out holds a "*/": once it does, the next opener finds that closer before it.
  bool closerKept = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '*' && !out.empty() && out.back() == '/') {
      // The first "/*" of the text as it stands: out holds none, and a deletion may have just
      // brought this '/' and '*' together.
      out.pop_back();
      if (closerKept) return out;
      // The first "*/" of the whole text lies here or later; it may share this '*' ("/*/").
      const std::size_t closer = text.find("*/", i);
      if (closer == std::string_view::npos) return out;
      i = closer + 2;
      continue;
    }
    if (c == '/' && !out.empty() && out.back() == '*') closerKept = true;
    out.push_back(c);
    ++i;
  }
  return out;
}

std::optional<std::string> CheckReadOnlySelect(std::string_view ASql) {
  if (auto refusal = CheckStrippedText(ASql)) return refusal;
  return CheckServerReading(ASql);
}

bool IsSafeSelect(std::string_view ASql, const TLogProc& ALog) {
  const auto refusal = CheckReadOnlySelect(ASql);
  if (refusal && ALog) ALog(*refusal, true);
  return !refusal;
}

}  // namespace vantiso
