// FbServerTest: the fixture of the access layer's tests that need the local server. Its suite
// shares one database (ALL_TYPES and a few objects the tests provoke failures with); each test
// opens its own connections. Test code only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "platform/firebird/fb_connection.h"
#include "platform/firebird/fb_query.h"
#include "testing/fb_fixture.h"

namespace vantiso {

class FbServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FUnavailable = FbServerUnavailableReason();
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
    FFolder = std::make_unique<TFbTempFolder>();
    FDatabase = std::make_unique<TFbTestDatabase>(FFolder->File("access.fdb"), statements);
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

}  // namespace vantiso
