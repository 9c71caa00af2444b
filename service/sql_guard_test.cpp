/*
 * Checks the read-only SQL policy in four ways: a table of statements with the exact refusal
 * expected for each, random texts whose comment stripping must agree with a reference
 * implementation, a very long run of comments, and a server whose log is captured. The first three
 * call the free functions directly; the last goes through TFirebirdServer::IsSafeSelect, where
 * refusals are also logged. Messages are compared as whole strings, so rewording a refusal means
 * changing the constants here too.
 */
#include "service/sql_guard.h"

#include <gtest/gtest.h>

#include <random>

#include "service/firebird_server.h"
#include "testing/sql_guard_reference.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

// When a statement breaks two rules, the table fixes which message wins: update_with_semicolon
// expects this one, and drop_and_semicolon expects the keyword, both ahead of the semicolon.
constexpr const char* kNotSelect = "SQL BLOQUEADO: não começa com SELECT";
constexpr const char* kSemicolon = "SQL BLOQUEADO: contém ponto-e-vírgula";
constexpr const char* kServerNotSelect = "SQL BLOQUEADO: para o banco não começa com SELECT";
std::string Keyword(const char* AKeyword) {
  return std::string("SQL BLOQUEADO: contém comando proibido: ") + AKeyword;
}

TEST(SqlGuard, JudgesStatementsByThePolicy) {
  const struct {
    const char* Name;
    // A std::string because nul_first starts with a NUL: its explicit length of 9 counts that byte
    // and the eight of SELECT 1, where a plain literal would read as empty.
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
      // The policy's reading lets a longer word pass; the server reads it as a name, not SELECT.
      {"selection_prefix", "SELECTION", kServerNotSelect},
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
      // The policy trims a NUL away; the server ends the statement there and reads nothing.
      {"nul_first", std::string("\0SELECT 1", 9), kServerNotSelect},
      // Read as the server reads it
      {"server_runs_what_policy_calls_comment",
       "/*/ SELECT 1 FROM RDB$DATABASE */ --\nEXECUTE BLOCK RETURNS (X BIGINT) AS BEGIN EXECUTE"
       " STATEMENT 'SELECT GEN_ID(G, 1) FROM RDB$DATABASE' INTO :X; SUSPEND; END",
       kServerNotSelect},
      {"line_comment_ended_by_cr", "/*/ SELECT 1 */ --\rWITH X AS (SELECT 1 FROM T)",
       kServerNotSelect},
      {"comment_and_line_ends_before_select", "/* a */\r\n select 1 FROM T", ""},
      {"form_feed_before_select", "\fSELECT 1 FROM T", kServerNotSelect},
      {"trailing_semicolon_in_line_comment", "SELECT 1 FROM T --\n;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto refusal = CheckReadOnlySelect(c.Sql);
    // Acceptance yields no value, which value_or turns into the row's empty Refusal. EXPECT lets
    // the remaining rows run after a mismatch.
    EXPECT_EQ(refusal.value_or(""), c.Refusal);
  }
}

TEST(SqlGuard, StripsCommentsAsTheDeletionAlgorithmDoes) {
  // Pieces that open, close or join comments, or that the policy's tests look at.
  const std::string_view pieces[] = {"--",   "/*", "*/", "/",  "*",  "-",      ";",
                                     "'",    "\"", " ",  "\n", "\r", "SELECT", "select",
                                     "DROP", "a",  "q'", "!",  "1",  "\t"};
  // The fixed seed repeats the same texts on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20261215);
  // Both ends are inclusive, hence the - 1: 20 pieces give indexes 0 to 19.
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 50000; ++round) {
    std::string sql;
    for (int n = length(random); n > 0; --n) sql += pieces[pick(random)];
    ASSERT_EQ(StripPolicyComments(sql), testing::StripCommentsByDeletion(sql)) << sql;
  }
}

TEST(SqlGuard, JudgesLongCommentRunsInOnePass) {
  // Each deletion of the old removal copied the rest of the text: hours for 64 MiB of "/**/".
  std::string comments;
  // 2^19 copies of four bytes make 2 MiB.
  for (int i = 0; i < 1 << 19; ++i) comments += "/**/";
  EXPECT_EQ(StripPolicyComments(comments), "");
  EXPECT_EQ(CheckReadOnlySelect(comments).value_or(""), kNotSelect);
  EXPECT_EQ(CheckReadOnlySelect("SELECT 1 " + comments + "FROM T").value_or(""), "");
}

TEST(SqlGuard, LogsExactlyOneReasonPerRefusalAndNothingOnAcceptance) {
  // root and log are declared before server so that they outlive it, since locals are destroyed in
  // reverse order and the server is given log.Proc().
  testing::TTempDir root;
  testing::TLogCapture log;
  TServerOptions options;
  options.Port = 0;
  options.DataRoot = root.Path();
  options.ProgramFolder = root.Path();
  options.SettingsFile = root.Path() + "none.ini";
  TFirebirdServer server(log.Proc(), options);
  // Drops whatever construction logged, so the count below covers IsSafeSelect alone.
  log.Clear();

  EXPECT_FALSE(server.IsSafeSelect("SELECT 1 FROM T; DROP TABLE T"));
  // ASSERT rather than EXPECT, because the next lines index the first entry.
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
