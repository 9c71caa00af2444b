#include "platform/firebird/fb_sequences.h"

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_sql_lexer.h"
#include "platform/text/text.h"

namespace vantiso {

bool AdvancesSequence(std::string_view ASql) {
  // The statement's bare words, upper-cased, in order. A quoted name becomes a placeholder, so
  // that NEXT "VALUE" FOR is not read as the three words; literals and symbols are left out.
  std::vector<std::string> words;
  TFbSqlLexer lexer(ASql);
  TFbToken token;
  while (lexer.NextSignificant(token)) {
    if (token.Kind == TFbTokenKind::Ambiguous) return true;
    if (token.Kind == TFbTokenKind::Word) {
      std::string word = AsciiUpper(token.Text);
      if (word == "GEN_ID") return true;
      words.push_back(std::move(word));
    } else if (token.Kind == TFbTokenKind::QuotedName) {
      words.emplace_back("\"");
    }
  }
  for (size_t i = 0; i + 2 < words.size(); ++i) {
    if (words[i] == "NEXT" && words[i + 1] == "VALUE" && words[i + 2] == "FOR") return true;
  }
  return false;
}

bool SetsSessionContext(std::string_view ASql) {
  TFbSqlLexer lexer(ASql);
  TFbToken token;
  while (lexer.NextSignificant(token)) {
    if (token.Kind == TFbTokenKind::Ambiguous) return true;
    if (token.Kind != TFbTokenKind::Word || AsciiUpper(token.Text) != "RDB$SET_CONTEXT") continue;
    if (!lexer.NextSignificant(token) || token.Text != "(") return true;
    if (!lexer.NextSignificant(token) || token.Kind != TFbTokenKind::String ||
        token.Text != "'USER_TRANSACTION'") {
      return true;
    }
  }
  return false;
}

void CheckStatementText(std::string_view ASql, const TFbConnection& AConnection) {
  // The connection converts the text when it speaks Windows-1252 (as TFbQuery sends it).
  const bool convert = AsciiUpper(AConnection.CharacterSet()) == "WIN1252";
  const std::string sql = convert ? Utf8ToWin1252(ASql) : std::string(ASql);
  if (AdvancesSequence(sql)) {
    throw TFailure(
        "Statements that advance a sequence (GEN_ID, NEXT VALUE FOR) are not run: sequences "
        "change even in a read-only transaction",
        kKindDbAccess, TFailureCause::Refused);
  }
  if (SetsSessionContext(sql)) {
    throw TFailure(
        "Statements that set a session context variable (RDB$SET_CONTEXT other than "
        "'USER_TRANSACTION') are not run: the variable would stay on the connection for later "
        "requests",
        kKindDbAccess, TFailureCause::Refused);
  }
}

}  // namespace vantiso
