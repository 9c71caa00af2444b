#include "platform/firebird/fb_user_rights.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/text/text.h"
#include "testing/fb_fixture.h"

namespace vantiso {
namespace {

// One database with a table, a view, a sequence and selectable procedures (one moves the sequence
// without the right to, P_NEXT; one holds that right, P_USES), what reaches P_USES or writes
// (views, a procedure, a function in a view's column, a packaged procedure), and one database user
// made for the test; the user is dropped again at the end.
class FbServerUserRights : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unavailable = FbServerUnavailableReason();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    FDatabase = std::make_unique<TFbTestDatabase>(
        FFolder.File("rights.fdb"),
        std::vector<std::string>{
            "CREATE SEQUENCE G",
            "CREATE TABLE T (A INTEGER)",
            "INSERT INTO T VALUES (1)",
            "CREATE VIEW V AS SELECT A FROM T",
            "CREATE PROCEDURE P_NEXT RETURNS (X BIGINT) AS BEGIN X = GEN_ID(G, 1); SUSPEND; END",
            "CREATE PROCEDURE P_LISTED RETURNS (X INTEGER) AS BEGIN X = 7; SUSPEND; END",
            "CREATE PROCEDURE P_OTHER RETURNS (X INTEGER) AS BEGIN X = 8; SUSPEND; END",
            "CREATE PROCEDURE P_USES RETURNS (X BIGINT) AS BEGIN X = GEN_ID(G, 1); SUSPEND; END",
            "GRANT USAGE ON SEQUENCE G TO PROCEDURE P_USES",
            "CREATE VIEW V_USES AS SELECT X FROM P_USES",
            "GRANT EXECUTE ON PROCEDURE P_USES TO VIEW V_USES",
            "CREATE VIEW V_OVER AS SELECT X FROM V_USES",
            "CREATE PROCEDURE P_WRAPS RETURNS (X BIGINT) AS BEGIN"
            " FOR SELECT X FROM P_USES INTO :X DO SUSPEND; END",
            "CREATE PROCEDURE P_WRITES RETURNS (X INTEGER) AS BEGIN"
            " INSERT INTO T VALUES (2); X = 1; SUSPEND; END",
            "GRANT INSERT ON T TO PROCEDURE P_WRITES",
            "CREATE FUNCTION F_NEXT RETURNS BIGINT AS BEGIN RETURN NEXT VALUE FOR G; END",
            "CREATE VIEW V_FUNC AS SELECT F_NEXT() AS X FROM RDB$DATABASE",
            "CREATE PACKAGE PK AS BEGIN PROCEDURE PP RETURNS (X BIGINT); END",
            "CREATE PACKAGE BODY PK AS BEGIN PROCEDURE PP RETURNS (X BIGINT) AS BEGIN"
            " X = GEN_ID(G, 1); SUSPEND; END END",
            "CREATE VIEW V_PACKAGED AS SELECT X FROM PK.PP",
            "CREATE VIEW V_CALM AS SELECT X FROM P_LISTED",
            // Session variables outlive the statement on a pooled connection; a transaction's do
            // not.
            "CREATE VIEW V_SESSION AS SELECT RDB$SET_CONTEXT('USER_SESSION', 'FILIAL', '7') AS X"
            " FROM RDB$DATABASE",
            "CREATE TABLE T_COMPUTED (A INTEGER,"
            " B COMPUTED BY (RDB$SET_CONTEXT ( 'USER_SESSION', 'K', A)))",
            "CREATE VIEW V_TRANSACTION AS"
            " SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'K', '1') AS X FROM RDB$DATABASE",
            "CREATE OR ALTER USER " + FUser + " PASSWORD 'p''w'",
        });
  }
  void TearDown() override {
    if (!FDatabase) return;
    try {
      FDatabase->Execute("DROP USER " + FUser);
    } catch (const TFailure&) {
      // Dropped with the database's server state at worst; nothing else depends on it.
    }
  }

  TFbUserRights RightsOf(const std::string& AUser, const std::string& APassword) {
    TFbConnectionParams params = FDatabase->ConnectionParams();
    params.UserName = AUser;
    params.Password = APassword;
    TFbConnection connection(params, std::chrono::seconds(30));
    connection.Connect();
    return ProbeUserRights(connection);
  }
  TFbUserRights UserRights() { return RightsOf(FUser, FPassword); }

  // The first column of the first row that ASql gives the test user, or the failure's message.
  std::string AsUser(const std::string& ASql) {
    TFbConnectionParams params = FDatabase->ConnectionParams();
    params.UserName = FUser;
    params.Password = FPassword;
    TFbConnection connection(params, std::chrono::seconds(30));
    connection.Connect();
    try {
      TFbQuery query(connection);
      query.Open(ASql);
      return query.Eof() ? "(none)" : std::to_string(query.RowView().Integer(0));
    } catch (const TFailure& failure) {
      return failure.what();
    }
  }

  // Runs scripts/vantiso-usuario.sh as an administrator would for the test user, with AArguments
  // after the database and the user; its standard output.
  std::string RunScript(const std::string& AArguments) {
    const TFbCredentials admin = FbTestCredentials();
    const std::string outputFile = FFolder.File("script.out");
    const std::string command =
        "ISC_USER='" + admin.UserName + "' ISC_PASSWORD='" + admin.Password +
        "' VANTISO_SENHA=\"p'w\" " VANTISO_SOURCE_DIR "/scripts/vantiso-usuario.sh '" +
        FDatabase->Path() + "' " + FUser + " " + AArguments + " >'" + outputFile + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(outputFile);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  const std::string FUser = "VANTISO_T" + std::to_string(getpid());
  const std::string FPassword = "p'w";  // a quote, to be written as the script must
  TFbTempFolder FFolder;
  std::unique_ptr<TFbTestDatabase> FDatabase;
};

TEST_F(FbServerUserRights, SysdbaOwnsAndAdministers) {
  const TFbCredentials admin = FbTestCredentials();
  if (AsciiUpper(admin.UserName) != "SYSDBA")
    GTEST_SKIP() << "the test server's user is " << admin.UserName;
  const TFbUserRights rights = RightsOf(admin.UserName, admin.Password);
  EXPECT_EQ(rights.UserName, "SYSDBA");
  EXPECT_TRUE(rights.Sysdba);
  EXPECT_TRUE(rights.Owner);
  EXPECT_FALSE(rights.ReadOnly());
}

TEST_F(FbServerUserRights, TellsEachRightBeyondReading) {
  FDatabase->Execute("GRANT SELECT ON T TO " + FUser);
  TFbUserRights rights = UserRights();
  EXPECT_EQ(rights.UserName, FUser);
  EXPECT_TRUE(rights.ReadOnly());

  FDatabase->Execute("GRANT USAGE ON SEQUENCE G TO " + FUser);
  rights = UserRights();
  EXPECT_TRUE(rights.SequenceUsage);
  EXPECT_FALSE(rights.Sysdba || rights.Owner || rights.Admin);
  FDatabase->Execute("REVOKE USAGE ON SEQUENCE G FROM " + FUser);

  FDatabase->Execute("GRANT USAGE ON SEQUENCE G TO PUBLIC");
  EXPECT_TRUE(UserRights().SequenceUsage);
  FDatabase->Execute("REVOKE USAGE ON SEQUENCE G FROM PUBLIC");

  FDatabase->Execute("GRANT RDB$ADMIN TO " + FUser);
  rights = UserRights();
  EXPECT_TRUE(rights.Admin);
  EXPECT_FALSE(rights.SequenceUsage);
}

// A grant on anything that moves a sequence or writes when it is read or run, by itself or
// through what it uses, makes the user more than a reader; a view over a harmless procedure does
// not.
TEST_F(FbServerUserRights, TellsWhatReachesSequencesOrWrites) {
  const struct {
    const char* Grant;
    std::vector<std::string> Reached;
  } cases[] = {
      {"SELECT ON V_USES", {"V_USES"}},
      {"SELECT ON V_OVER", {"V_OVER"}},
      {"SELECT ON V_FUNC", {"V_FUNC"}},
      {"SELECT ON V_PACKAGED", {"V_PACKAGED"}},
      {"EXECUTE ON PROCEDURE P_USES", {"P_USES"}},
      {"EXECUTE ON PROCEDURE P_WRAPS", {"P_WRAPS"}},
      {"EXECUTE ON PROCEDURE P_WRITES", {"P_WRITES"}},
      {"EXECUTE ON FUNCTION F_NEXT", {"F_NEXT"}},
      {"EXECUTE ON PACKAGE PK", {"PK"}},
      {"SELECT ON V_SESSION", {"V_SESSION"}},
      {"SELECT ON T_COMPUTED", {"T_COMPUTED"}},
      {"SELECT ON V_TRANSACTION", {}},
      {"SELECT ON V_CALM", {}},
      {"SELECT ON V", {}},
      {"EXECUTE ON PROCEDURE P_LISTED", {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Grant);
    FDatabase->Execute(std::string("GRANT ") + row.Grant + " TO " + FUser);
    const TFbUserRights rights = UserRights();
    EXPECT_EQ(rights.ReachesWrites, row.Reached);
    EXPECT_EQ(rights.ReadOnly(), row.Reached.empty());
    EXPECT_FALSE(rights.SequenceUsage);
    FDatabase->Execute(std::string("REVOKE ") + row.Grant + " FROM " + FUser);
  }

  // Through PUBLIC too, and each object once however it is reached.
  FDatabase->Execute({"GRANT SELECT ON V_USES TO PUBLIC", "GRANT SELECT ON V_USES TO " + FUser,
                      "GRANT EXECUTE ON PROCEDURE P_WRITES TO " + FUser});
  EXPECT_EQ(UserRights().ReachesWrites, (std::vector<std::string>{"P_WRITES", "V_USES"}));
}

// The user script, run as an administrator would, turns a user who may do everything into one
// who may only read, and lets it run exactly the procedures named; what moves a sequence or
// writes, by itself or through what it uses, it names and leaves out.
TEST_F(FbServerUserRights, TheUserScriptLeavesOnlyReading) {
  if (std::system("command -v isql-fb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "isql-fb (firebird3.0-utils) is not installed";
  }
  FDatabase->Execute({"GRANT USAGE ON SEQUENCE G TO " + FUser, "GRANT RDB$ADMIN TO " + FUser,
                      "GRANT INSERT ON T TO " + FUser, "GRANT SELECT ON V_USES TO " + FUser});
  ASSERT_FALSE(UserRights().ReadOnly());

  const std::string output = RunScript("p_listed P_USES");
  EXPECT_TRUE(UserRights().ReadOnly()) << output;
  EXPECT_EQ(AsUser("SELECT A FROM T"), "1");
  EXPECT_EQ(AsUser("SELECT COUNT(*) FROM V"), "1");
  EXPECT_EQ(AsUser("SELECT COUNT(*) FROM V_CALM"), "1");
  EXPECT_EQ(AsUser("SELECT X FROM P_LISTED"), "7");
  const std::string other = AsUser("SELECT X FROM P_OTHER");
  EXPECT_NE(other.find("no permission for EXECUTE access to PROCEDURE"), std::string::npos)
      << other;
  // The server names the missing USAGE here before the missing EXECUTE; either stops it.
  const std::string next = AsUser("SELECT X FROM P_NEXT");
  EXPECT_NE(next.find("no permission for"), std::string::npos) << next;

  for (const char* name :
       {"V_USES", "V_OVER", "V_FUNC", "V_PACKAGED", "P_USES", "V_SESSION", "T_COMPUTED"}) {
    SCOPED_TRACE(name);
    // Which missing right the server names first differs (USAGE on G for V_PACKAGED).
    const std::string left = AsUser(std::string("SELECT COUNT(*) FROM ") + name);
    EXPECT_NE(left.find("no permission for"), std::string::npos) << left;
    EXPECT_NE(output.find(std::string("Left out ") + name + ": "), std::string::npos) << output;
  }
  for (const char* name :
       {"V_CALM", "P_LISTED", "P_WRITES", "P_WRAPS", "F_NEXT", "V_TRANSACTION"}) {
    EXPECT_EQ(output.find(std::string("Left out ") + name), std::string::npos) << output;
  }
}

// Asked to, the script grants what it would leave out, and still names it.
TEST_F(FbServerUserRights, TheUserScriptGrantsEverythingWhenAsked) {
  if (std::system("command -v isql-fb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "isql-fb (firebird3.0-utils) is not installed";
  }
  const std::string output = RunScript("--grant-all P_USES");
  EXPECT_EQ(UserRights().ReachesWrites,
            (std::vector<std::string>{"P_USES", "T_COMPUTED", "V_FUNC", "V_OVER", "V_PACKAGED",
                                      "V_SESSION", "V_USES"}))
      << output;
  EXPECT_NE(output.find("Granted V_OVER although reading or running it"), std::string::npos)
      << output;
  EXPECT_EQ(AsUser("SELECT COUNT(*) FROM V_OVER"), "1");
}

}  // namespace
}  // namespace vantiso
