#include "platform/firebird/fb_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "platform/failure.h"
#include "testing/fb_server_fixture.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

TEST_F(FbServerTest, AttachmentDroppedByTheServerReadsAsNotConnected) {
  auto connection = Connect();
  const int64_t id = Scalar(*connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
  FDatabase->Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(id));

  const TFailure failure = RunFailure(*connection, "SELECT 1 FROM RDB$DATABASE");
  EXPECT_EQ(failure.Kind(), kKindFirebird);
  EXPECT_EQ(failure.Cause(), TFailureCause::ConnectionLost);
  EXPECT_FALSE(connection->Connected());

  connection->Connect();
  EXPECT_TRUE(connection->Connected());
  EXPECT_NE(Scalar(*connection, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), id);
}

// A loopback port that was free a moment ago: bound, read and closed.
int UnusedPort() {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(
      context, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

TEST_F(FbServerTest, FailedConnectLeavesTheConnectionClosed) {
  struct TCase {
    const char* Name;
    std::function<void(TFbConnectionParams&)> Change;
    const char* Text;
  };
  const TCase cases[] = {
      {"nothing_listens", [](TFbConnectionParams& P) { P.Port = UnusedPort(); },
       "Unable to complete network request"},
      {"missing_file", [](TFbConnectionParams& P) { P.Database += ".missing"; }, "I/O error"},
      {"wrong_password", [](TFbConnectionParams& P) { P.Password += "x"; }, "password"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFbConnectionParams params = FDatabase->ConnectionParams();
    c.Change(params);
    TFbConnection connection(params, 30s);
    try {
      connection.Connect();
      FAIL() << "connected";
    } catch (const TFailure& failure) {
      EXPECT_EQ(failure.Kind(), kKindFirebird);
      EXPECT_TRUE(Contains(failure.Message(), c.Text)) << failure.Message();
    }
    EXPECT_FALSE(connection.Connected());
    const TFailure failure = RunFailure(connection, "SELECT 1 FROM RDB$DATABASE");
    EXPECT_EQ(failure.Kind(), kKindDbAccess);
  }
#ifdef __linux__
  // After a server's refusal the client library's dispatcher would try the embedded engine next,
  // loading it into the process; attaches name the network client only.
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    EXPECT_EQ(line.find("libEngine"), std::string::npos) << line;
  }
#endif

  // Disconnected by hand, a connection connects again.
  auto connection = Connect();
  connection->Disconnect();
  EXPECT_FALSE(connection->Connected());
  connection->Connect();
  EXPECT_EQ(Scalar(*connection, "SELECT 1 FROM RDB$DATABASE"), 1);
}

// A UTF8 database is spoken to in UTF8: the first connect asks the database, then attaches again;
// a later connect of the same object remembers.
TEST_F(FbServerTest, AUnicodeDatabaseIsSpokenToInUtf8) {
  TFbConnectionParams params = FDatabase->ConnectionParams();
  params.Utf8ForUnicodeDatabases = true;
  TFbConnection asking(params, 30s);
  EXPECT_EQ(asking.CharacterSet(), "WIN1252");
  asking.Connect();
  EXPECT_EQ(asking.CharacterSet(), "UTF8");  // the fixture's databases are UTF8 ones
  {
    TFbQuery query(asking);
    query.Open(
        "SELECT TRIM(c.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS a JOIN RDB$CHARACTER_SETS c "
        "ON c.RDB$CHARACTER_SET_ID = a.MON$CHARACTER_SET_ID "
        "WHERE a.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    EXPECT_EQ(query.FieldBytes(0), "UTF8");
  }
  asking.Disconnect();
  asking.Connect();  // remembered: no question, at once in UTF8
  EXPECT_EQ(asking.CharacterSet(), "UTF8");
}

}  // namespace
}  // namespace vantiso
