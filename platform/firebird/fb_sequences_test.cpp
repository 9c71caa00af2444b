#include "platform/firebird/fb_sequences.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/fb_fixture.h"

namespace vantiso {
namespace {

TEST(SequenceGuard, FindsSequenceCallsOutsideLiteralsAndComments) {
  const struct {
    const char* Name;
    const char* Sql;
    bool Advances;
  } cases[] = {
      {"gen_id", "SELECT GEN_ID(G_PEDIDO, 1) FROM RDB$DATABASE", true},
      {"gen_id_lower_spaced", "select gen_id (g, 1) from rdb$database", true},
      {"next_value", "SELECT NEXT VALUE FOR G FROM RDB$DATABASE", true},
      {"next_value_comments", "SELECT NEXT/*a*/VALUE\n--b\n\tFOR G FROM RDB$DATABASE", true},
      {"plain_select", "SELECT ID, NEXT_VALUE FROM T", false},
      {"in_literal", "SELECT 'GEN_ID(G, 1)', 'NEXT VALUE FOR G' FROM T", false},
      {"in_quoted_name", "SELECT \"GEN_ID\" FROM T", false},
      {"in_comment", "SELECT 1 /* GEN_ID(G,1) */ FROM T -- NEXT VALUE FOR G", false},
      {"literal_with_doubled_quote", "SELECT 'it''s' , GEN_ID(G, 1) FROM T", true},
      {"part_of_a_name", "SELECT MY_GEN_ID FROM T", false},
      {"quoted_name_between_words", "SELECT NEXT \"VALUE\" FOR FROM T", false},
      // The server's other readings of literals, comments and numbers
      {"after_q_string", "SELECT q'!'!', GEN_ID(G, 1), 'x' FROM RDB$DATABASE", true},
      {"after_q_string_brackets", "SELECT q'{'}', q'(')', q'['], q'<'>', GEN_ID(G, 1) FROM T",
       true},
      {"in_q_string", "SELECT q'{GEN_ID(G, 1)}' FROM T", false},
      {"after_comment_ended_by_cr", "SELECT 1 --x\r, GEN_ID(G, 1) FROM RDB$DATABASE", true},
      {"next_line_after_comment_ended_by_cr", "SELECT NEXT --x\rVALUE FOR G FROM T", true},
      {"after_slash_star_slash", "SELECT 1 /*/ x */, GEN_ID(G, 1) FROM T", true},
      {"glued_to_a_number", "SELECT FIRST 1GEN_ID(G, 1) FROM RDB$DATABASE", true},
      {"q_string_with_non_ascii_delimiter", "SELECT q'\xC5\x82x\xC5\x82' FROM T", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(AdvancesSequence(c.Sql), c.Advances);
  }
}

// Against the server: each statement would move G; the rule on texts refuses it, as the
// connection would send it, before it runs.
TEST(FbServerSequenceGuard, RefusedStatementsLeaveTheSequenceAlone) {
  const std::string unavailable = FbServerUnavailableReason();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TFbTempFolder folder;
  TFbTestDatabase database(folder.File("sequences.fdb"),
                           {"CREATE SEQUENCE G", "CREATE TABLE SEEN (V BIGINT)"});
  TFbConnection connection(database.ConnectionParams(), std::chrono::seconds(30));
  connection.Connect();

  for (const char* sql : {
           "SELECT q'!'!', GEN_ID(G, 1), 'x' FROM RDB$DATABASE",
           "SELECT 1 --x\r, GEN_ID(G, 1) FROM RDB$DATABASE",
           "SELECT FIRST 1GEN_ID(G, 1) FROM RDB$DATABASE",
           // The connection turns the "\xC5\x82" that Windows-1252 lacks into "?", which closes
           // the q-string there, not at the end.
           "SELECT q'?a \xC5\x82', GEN_ID(G, 1), '?' FROM RDB$DATABASE",
       }) {
    SCOPED_TRACE(sql);
    TFbQuery query(connection);
    try {
      CheckStatementText(sql, connection);
      query.Open(sql);
      ADD_FAILURE() << "ran";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindDbAccess) << failure.what();
    }
  }
  database.Execute("INSERT INTO SEEN SELECT GEN_ID(G, 0) FROM RDB$DATABASE");
  TFbQuery seen(connection);
  seen.Open("SELECT V FROM SEEN");
  ASSERT_FALSE(seen.Eof());
  EXPECT_EQ(seen.RowView().Integer(0), 0);
}

TEST(SessionContextGuard, FindsSessionContextWritesOutsideLiteralsAndComments) {
  const struct {
    const char* Name;
    const char* Sql;
    bool Sets;
  } cases[] = {
      {"user_session", "SELECT RDB$SET_CONTEXT('USER_SESSION', 'A', '1') FROM RDB$DATABASE", true},
      {"lower_case_spaced", "select rdb$set_context ( 'USER_SESSION','A','1') from rdb$database",
       true},
      {"comment_between", "SELECT RDB$SET_CONTEXT/**/('USER_SESSION', 'A', 1) FROM T", true},
      {"computed_namespace", "SELECT RDB$SET_CONTEXT(TRIM(' USER_SESSION'), 'A', 1) FROM T", true},
      {"q_string_namespace", "SELECT RDB$SET_CONTEXT(q'{USER_SESSION}', 'A', 1) FROM T", true},
      {"transaction_q_string", "SELECT RDB$SET_CONTEXT(q'{USER_TRANSACTION}', 'A', 1) FROM T",
       true},
      {"second_call_session",
       "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'A', 1), "
       "RDB$SET_CONTEXT('USER_SESSION', 'B', 1) FROM T",
       true},
      {"user_transaction", "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'A', 1) FROM T", false},
      {"get_context", "SELECT RDB$GET_CONTEXT('USER_SESSION', 'A') FROM RDB$DATABASE", false},
      {"in_literal", "SELECT 'RDB$SET_CONTEXT(''USER_SESSION'', ''A'', 1)' FROM T", false},
      {"in_comment", "SELECT 1 /* RDB$SET_CONTEXT('USER_SESSION','A',1) */ FROM T", false},
      {"quoted_name", "SELECT \"RDB$SET_CONTEXT\" FROM T", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SetsSessionContext(c.Sql), c.Sets);
  }
}

// Against the server: a session variable would be read by every later statement on the
// connection; the access layer refuses to set one, and transaction variables stay with their
// statement.
TEST(FbServerSessionContextGuard, NoStatementLeavesAVariableForTheNextOne) {
  const std::string unavailable = FbServerUnavailableReason();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  TFbTempFolder folder;
  TFbTestDatabase database(folder.File("context.fdb"), {});
  TFbConnection connection(database.ConnectionParams(), std::chrono::seconds(30));
  connection.Connect();
  {
    TFbQuery set(connection);
    EXPECT_THROW(
        CheckStatementText(
            "SELECT RDB$SET_CONTEXT('USER_SESSION', 'FILIAL', '7') FROM RDB$DATABASE", connection),
        TFailure);
    const char* transaction =
        "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'FILIAL', '7') FROM RDB$DATABASE";
    CheckStatementText(transaction, connection);
    set.Open(transaction);
    EXPECT_FALSE(set.Eof());
  }
  TFbQuery read(connection);
  read.Open(
      "SELECT RDB$GET_CONTEXT('USER_SESSION', 'FILIAL'), "
      "RDB$GET_CONTEXT('USER_TRANSACTION', 'FILIAL') FROM RDB$DATABASE");
  ASSERT_FALSE(read.Eof());
  EXPECT_TRUE(read.RowView().IsNull(0));
  EXPECT_TRUE(read.RowView().IsNull(1));
}

}  // namespace
}  // namespace vantiso
