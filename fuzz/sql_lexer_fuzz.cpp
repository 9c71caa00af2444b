// Fuzz target: the Firebird statement lexer on any bytes. The tokens must follow one another
// without gap or overlap and cover the text exactly, none empty; an Ambiguous token ends the text;
// the sequence filter built on the lexer must not crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/firebird/fb_sequences.h"
#include "platform/firebird/fb_sql_lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view sql(reinterpret_cast<const char*>(AData), ASize);
  vantiso::TFbSqlLexer lexer(sql);
  vantiso::TFbToken token;
  std::size_t at = 0;
  while (lexer.Next(token)) {
    if (token.Text.empty() || token.Text.data() != sql.data() + at) std::abort();
    at += token.Text.size();
    if (token.Kind == vantiso::TFbTokenKind::Ambiguous && at != sql.size()) std::abort();
  }
  if (at != sql.size()) std::abort();
  (void)vantiso::AdvancesSequence(sql);
  return 0;
}
