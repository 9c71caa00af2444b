// The test servers as the tests reach them: a database made by the fixture in a folder of the
// server's, opened through the access layer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

class FbServerEngineTest : public FbEachServerTest {};

// The engine names its own version, so the test ran on the server it was given; the table shows
// the connection reached the fixture's database, and the file lies in the folder the test sees
// even where the server names it by another path (a server in a root of its own).
TEST_P(FbServerEngineTest, OpensTheFixturesDatabaseOnItsOwnEngine) {
  TFbTempFolder folder(Server());
  TFbTestDatabase database(Server(), folder.ServerFile("engine.fdb"),
                           {"CREATE TABLE T (I INTEGER)", "INSERT INTO T VALUES (1)"});
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(folder.File("engine.fdb"))));

  TFbConnection connection(database.ConnectionParams(), std::chrono::seconds(30));
  connection.Connect();
  TFbQuery query(connection);
  query.Open("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM T");
  ASSERT_FALSE(query.Eof());
  const std::string version(query.RowView().Bytes(0));
  EXPECT_EQ(version.rfind(std::to_string(Server().Major) + ".0.", 0), 0u) << version;
}

INSTANTIATE_TEST_SUITE_P(, FbServerEngineTest, ::testing::ValuesIn(FbTestServers()),
                         FbTestServerName);

// A server that is not up makes its tests skip, and the reason names what is missing and how to
// get it: first the password file of a root that was never built, then the server on its port.
TEST(FbTestServerTest, SaysWhatKeepsAServerFromTheTests) {
  testing::TTempDir root;
  TFbTestServer server = FbTestServer4();
  server.Root = root.Path().substr(0, root.Path().size() - 1);
  server.PasswordFile = server.Root + "/etc/firebird/4.0/SYSDBA.password";
  server.EnvPrefix.clear();
  server.Port = 1;

  const std::string noPassword = FbServerUnavailableReason(server);
  EXPECT_NE(noPassword.find(server.PasswordFile), std::string::npos) << noPassword;
  EXPECT_NE(noPassword.find("scripts/firebird4.sh"), std::string::npos) << noPassword;

  root.File("etc/firebird/4.0/SYSDBA.password", "ISC_USER=sysdba\nISC_PASSWORD=\"x\"\n");
  const std::string noServer = FbServerUnavailableReason(server);
  EXPECT_NE(noServer.find("Firebird 4 server listens on 127.0.0.1:1 "), std::string::npos)
      << noServer;
}

}  // namespace
}  // namespace vantiso
