// FbServerTest: the fixture of the access layer's tests that need the local server. Its suite
// shares one database (ALL_TYPES and a few objects the tests provoke failures with); each test
// opens its own connections.
// FbEachServerTest: the fixture of a suite that runs once on every test server.
// FbTempDatabaseTest: the fixture of a suite with databases of its own on the host's server.
// Test code only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/fb_fixture.h"

namespace vantiso {

// The server of the access layer's suites: the host's Firebird 3, or with VANTISO_TEST_SERVER=4 in
// the environment the Firebird 4 of scripts/firebird4.sh (the test script runs them on both).
inline TFbTestServer FbAccessTestServer() {
  const char* choice = std::getenv("VANTISO_TEST_SERVER");
  return choice != nullptr && std::string_view(choice) == "4" ? FbTestServer4() : FbTestServer3();
}

class FbServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FUnavailable = FbServerUnavailableReason(FbAccessTestServer());
    if (!FUnavailable.empty()) return;
    std::vector<std::string> statements = FbAllTypesStatements();
    statements.insert(
        statements.end(),
        {
            "CREATE TABLE WRITE_LOG (ID INTEGER)",
            "CREATE PROCEDURE INSERT_AND_RETURN RETURNS (X INTEGER) AS BEGIN"
            " INSERT INTO WRITE_LOG VALUES (1); X = 1; SUSPEND; END",
            "CREATE TABLE BIG_MEMO (M BLOB SUB_TYPE TEXT)",
            "EXECUTE BLOCK AS DECLARE B BLOB SUB_TYPE TEXT = ''; DECLARE I INTEGER = 0; BEGIN"
            " WHILE (I < 100) DO BEGIN B = B || LPAD('', 1000, '0123456789'); I = I + 1; END"
            " INSERT INTO BIG_MEMO VALUES (:B); END",
        });
    FFolder = std::make_unique<TFbTempFolder>(FbAccessTestServer());
    FDatabase = std::make_unique<TFbTestDatabase>(FbAccessTestServer(),
                                                  FFolder->ServerFile("access.fdb"), statements);
  }
  static void TearDownTestSuite() {
    FDatabase.reset();
    FFolder.reset();
  }
  void SetUp() override {
    if (!FUnavailable.empty()) GTEST_SKIP() << FUnavailable;
  }

  static std::unique_ptr<TFbConnection> Connect(
      std::chrono::milliseconds ALimit = std::chrono::seconds(30)) {
    auto connection = std::make_unique<TFbConnection>(FDatabase->ConnectionParams(), ALimit);
    connection->Connect();
    return connection;
  }

  static int64_t Scalar(TFbConnection& AConnection, std::string_view ASql) {
    TFbQuery query(AConnection);
    query.Open(ASql);
    EXPECT_FALSE(query.Eof()) << ASql;
    return query.RowView().Integer(0);
  }

  // The failure that opening and walking ASql raises.
  static TFailure RunFailure(TFbConnection& AConnection, std::string_view ASql) {
    TFbQuery query(AConnection);
    try {
      query.Open(ASql);
      while (!query.Eof()) query.Next();
    } catch (const TFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no failure from " << ASql;
    return TFailure("", "");
  }

  static bool Contains(const std::string& AText, const std::string& APart) {
    return AText.find(APart) != std::string::npos;
  }

  inline static std::string FUnavailable;
  inline static std::unique_ptr<TFbTempFolder> FFolder;
  inline static std::unique_ptr<TFbTestDatabase> FDatabase;
};

// Each test of a suite derived from this one runs once per server of FbTestServers(), and skips
// with the reason on a server that is not up:
//
//   class FbServerThingTest : public FbEachServerTest {};
//   TEST_P(FbServerThingTest, Works) {
//     TFbTempFolder folder(Server());
//     TFbTestDatabase database(Server(), folder.ServerFile("thing.fdb"), {...});
//     TFbConnection connection(database.ConnectionParams(), std::chrono::seconds(30));
//     ...
//   }
//   INSTANTIATE_TEST_SUITE_P(, FbServerThingTest, ::testing::ValuesIn(FbTestServers()),
//                            FbTestServerName);
//
// The tests are named Works/Firebird3 and Works/Firebird4; --gtest_filter='*/Firebird4' picks one.
class FbEachServerTest : public ::testing::TestWithParam<TFbTestServer> {
 protected:
  void SetUp() override {
    const std::string unavailable = FbServerUnavailableReason(GetParam());
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  }

  static const TFbTestServer& Server() { return GetParam(); }
};

// The fixture of a suite that needs the host's server and databases of its own: when the server
// is not up every test skips with the reason; otherwise the suite's databases are made once, in a
// temporary folder that goes with the suite. A suite names itself and says what its folder holds:
//
//   class ThingTest : public FbTempDatabaseTest<ThingTest> {
//    public:
//     static void MakeDatabases() { AddDatabase("ZKR/HOST/HOST.FDB", {...}); }
//   };
//
// A suite's own SetUp calls this one's first and returns when IsSkipped().
template <class TSuite>
class FbTempDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FUnavailable = FbServerUnavailableReason();
    if (!FUnavailable.empty()) return;
    FFolder = std::make_unique<TFbTempFolder>();
    TSuite::MakeDatabases();
  }
  static void TearDownTestSuite() {
    FDatabases.clear();
    FFolder.reset();
  }
  void SetUp() override {
    if (!FUnavailable.empty()) GTEST_SKIP() << FUnavailable;
  }

  // Makes the database ARelative ("ZKR/HOST/HOST.FDB") in the suite's folder, with the folders
  // above it, and runs AStatements in it.
  static TFbTestDatabase& AddDatabase(std::string_view ARelative,
                                      const std::vector<std::string>& AStatements) {
    const std::size_t slash = ARelative.rfind('/');
    if (slash != std::string_view::npos) FFolder->Folder(ARelative.substr(0, slash));
    FDatabases.push_back(std::make_unique<TFbTestDatabase>(FFolder->File(ARelative), AStatements));
    return *FDatabases.back();
  }
  // The suite's databases in the order made.
  static TFbTestDatabase& Database(std::size_t AIndex = 0) { return *FDatabases.at(AIndex); }

  inline static std::string FUnavailable;
  inline static std::unique_ptr<TFbTempFolder> FFolder;
  inline static std::vector<std::unique_ptr<TFbTestDatabase>> FDatabases;
};

// "Firebird3", "Firebird4": the server's name without what a test name may not hold.
inline std::string FbTestServerName(const ::testing::TestParamInfo<TFbTestServer>& AInfo) {
  std::string name;
  for (char c : AInfo.param.Name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
  }
  return name;
}

// How GoogleTest shows a server in a failure.
inline void PrintTo(const TFbTestServer& AServer, std::ostream* AOut) {
  *AOut << AServer.Name << " (" << AServer.Host << ":" << AServer.Port << ")";
}

}  // namespace vantiso
