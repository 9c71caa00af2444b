#include "service/sql_guard.h"

#include <gtest/gtest.h>

#include "service/firebird_server.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

constexpr const char* kNotSelect = "SQL BLOQUEADO: não começa com SELECT";
constexpr const char* kSemicolon = "SQL BLOQUEADO: contém ponto-e-vírgula";
std::string Keyword(const char* AKeyword) {
  return std::string("SQL BLOQUEADO: contém comando proibido: ") + AKeyword;
}

TEST(SqlGuard, JudgesStatementsAsSpecified) {
  const struct {
    const char* Name;
    std::string Sql;
    std::string Refusal;  // empty: accepted
  } cases[] = {
      {"plain_select", "SELECT * FROM CLIENTES", ""},
      {"lower_case", "select id from t", ""},
      {"mixed_case_leading_blanks", " \t\r\n SeLeCt 1 FROM RDB$DATABASE", ""},
      {"empty", "", kNotSelect},
      {"blanks_only", "  \n\t ", kNotSelect},
      {"comment_only", "/* nada */", kNotSelect},
      {"parenthesis", "(SELECT 1 FROM T)", kNotSelect},
      {"with_cte", "WITH X AS (SELECT 1 FROM T) SELECT * FROM X", kNotSelect},
      {"line_comment_first", "-- relatorio\nSELECT 1 FROM T", kNotSelect},
      {"block_comment_first", "/* relatorio */ SELECT 1 FROM T", ""},
      {"selection_prefix_passes", "SELECTION", ""},
      {"alter_in_column", "SELECT DATA_ALTERACAO FROM T", Keyword("ALTER")},
      {"create_in_column", "SELECT CREATED_AT FROM T", Keyword("CREATE")},
      {"update_in_table", "SELECT * FROM UPDATES", Keyword("UPDATE")},
      {"sp_in_name", "SELECT DESP_TOTAL FROM T", Keyword("SP_")},
      {"literal_upper_cased", "SELECT * FROM T WHERE A = 'delete'", Keyword("DELETE")},
      {"table_order_wins", "SELECT EXECUTE, INSERT FROM T", Keyword("INSERT")},
      {"execute_before_exec", "SELECT EXECUTE FROM T", Keyword("EXECUTE")},
      {"set_transaction", "SELECT 1 FROM T WHERE X = 'SET TRANSACTION'",
       Keyword("SET TRANSACTION")},
      {"set__transaction_two_spaces", "SELECT 1 FROM T WHERE X = 'SET  TRANSACTION'", ""},
      {"set_tab_transaction", "SELECT 1 FROM T WHERE X = 'SET\tTRANSACTION'", ""},
      {"keyword_after_dashes", "SELECT 1 FROM T -- DROP TABLE T", ""},
      {"keyword_after_dashes_next_line", "SELECT 1 FROM T --x\nWHERE DROP = 1", ""},
      {"keyword_in_block_comment", "SELECT /* DROP */ 1 FROM T", ""},
      {"trailing_semicolon", "SELECT 1 FROM T;", kSemicolon},
      {"semicolon_in_literal", "SELECT 'a;b' FROM T", kSemicolon},
      {"semicolon_in_comment", "SELECT 1 /* ; */ FROM T", ""},
      {"update_with_semicolon", "UPDATE T SET A = 1;", kNotSelect},
      {"drop_and_semicolon", "SELECT 1 FROM T; DROP TABLE T", Keyword("DROP")},
      {"no_break_space", "\xC2\xA0SELECT 1 FROM T", kNotSelect},
      {"closer_before_opener", "SELECT 1 */ FROM T /* DROP", ""},
      {"three_char_comment", "SELECT 1 /*/ FROM T WHERE DROP = 1", Keyword("DROP")},
      {"unclosed_comment_cuts", "SELECT 1 FROM T /* DROP", ""},
      {"dashes_inside_block", "SELECT 1 /* -- */ FROM T WHERE DROP = 1", ""},
      {"nul_is_trimmed", std::string("\0SELECT 1", 9), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto refusal = CheckReadOnlySelect(c.Sql);
    EXPECT_EQ(refusal.value_or(""), c.Refusal);
  }
}

TEST(SqlGuard, LogsExactlyOneReasonPerRefusalAndNothingOnAcceptance) {
  testing::TTempDir root;
  testing::TLogCapture log;
  TServerOptions options;
  options.Port = 0;
  options.DataRoot = root.Path();
  options.ProgramFolder = root.Path();
  options.SettingsFile = root.Path() + "none.ini";
  TFirebirdServer server(log.Proc(), options);
  log.Clear();

  EXPECT_FALSE(server.IsSafeSelect("SELECT 1 FROM T; DROP TABLE T"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Msg, Keyword("DROP"));
  EXPECT_TRUE(log.Lines()[0].IsError);
  EXPECT_EQ(server.BlockedRequests(), 0);

  log.Clear();
  EXPECT_TRUE(server.IsSafeSelect("SELECT 1 FROM T"));
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace vantiso
