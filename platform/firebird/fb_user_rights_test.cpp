#include "platform/firebird/fb_user_rights.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "platform/text/text.h"
#include "testing/fb_fixture.h"

namespace vantiso {
namespace {

// One database with a table, a view, a sequence and three selectable procedures (one moves the
// sequence), and one database user made for the test; the user is dropped again at the end.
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

// The user script, run as an administrator would, turns a user who may do everything into one
// who may only read, and lets it run exactly the procedures named.
TEST_F(FbServerUserRights, TheUserScriptLeavesOnlyReading) {
  if (std::system("command -v isql-fb >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "isql-fb (firebird3.0-utils) is not installed";
  }
  FDatabase->Execute({"GRANT USAGE ON SEQUENCE G TO " + FUser, "GRANT RDB$ADMIN TO " + FUser,
                      "GRANT INSERT ON T TO " + FUser});
  ASSERT_FALSE(UserRights().ReadOnly());

  const TFbCredentials admin = FbTestCredentials();
  const std::string command = "ISC_USER='" + admin.UserName + "' ISC_PASSWORD='" + admin.Password +
                              "' VANTISO_SENHA=\"p'w\" " VANTISO_SOURCE_DIR
                              "/scripts/vantiso-usuario.sh '" +
                              FDatabase->Path() + "' " + FUser + " p_listed >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  EXPECT_TRUE(UserRights().ReadOnly());
  EXPECT_EQ(AsUser("SELECT A FROM T"), "1");
  EXPECT_EQ(AsUser("SELECT COUNT(*) FROM V"), "1");
  EXPECT_EQ(AsUser("SELECT X FROM P_LISTED"), "7");
  const std::string other = AsUser("SELECT X FROM P_OTHER");
  EXPECT_NE(other.find("no permission for EXECUTE access to PROCEDURE"), std::string::npos)
      << other;
  // The server names the missing USAGE here before the missing EXECUTE; either stops it.
  const std::string next = AsUser("SELECT X FROM P_NEXT");
  EXPECT_NE(next.find("no permission for"), std::string::npos) << next;
}

}  // namespace
}  // namespace vantiso
