// Every character a database holds reaches the page, whatever the database's character set: a
// UTF8 database (spoken to in UTF8) with emoji and CJK text, a WIN1252 one and a NONE one
// (spoken to in Windows-1252, as always: a NONE column's bytes are Windows-1252 text), through
// values, literals in WHERE and values bound to markers. Through the query route over HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/firebird_server.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/http_client.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;

// 'Café' and 'Açúcar' as Windows-1252 bytes, for the NONE columns a Windows-1252 program wrote.
constexpr const char* kCafeBytes = "x'436166E9'";
constexpr const char* kAcucarBytes = "x'41E7FA636172'";

// In every database: a table and columns whose names only the database's catalogue spells.
constexpr const char* kPricesTable =
    "CREATE TABLE \"PREÇOS\" (\"DESCRIÇÃO\" VARCHAR(30), \"VALOR_€\" NUMERIC(5,2) NOT NULL)";

class CharacterSetTest : public FbTempDatabaseTest<CharacterSetTest> {
 public:
  static void MakeDatabases() {
    // The fixture's attachment speaks UTF8, so the text below is UTF-8 and the server stores it
    // in each column's character set.
    AddDatabase("ZKR/HOSTUTF8/HOST.FDB",
                std::vector<std::string>{
                    "CREATE TABLE CLIENTES (ID INTEGER, NOME VARCHAR(40), "
                    "LEGADO VARCHAR(10) CHARACTER SET NONE, NOTA BLOB SUB_TYPE TEXT)",
                    "INSERT INTO CLIENTES VALUES (1, 'Loja 🍕 Pizza', NULL, 'Entrega 🚚 rápida')",
                    "INSERT INTO CLIENTES VALUES (2, '北京 Ltda', NULL, '北京')",
                    std::string("INSERT INTO CLIENTES VALUES (3, 'Café', CAST(") + kCafeBytes +
                        " AS VARCHAR(10) CHARACTER SET NONE), NULL)",
                    kPricesTable,
                });
    AddDatabase("ZKR/HOSTWIN1252/HOST.FDB",
                std::vector<std::string>{
                    "ALTER DATABASE SET DEFAULT CHARACTER SET WIN1252",
                    "CREATE TABLE CLIENTES (ID INTEGER, NOME VARCHAR(40), NOTA BLOB SUB_TYPE TEXT)",
                    "INSERT INTO CLIENTES VALUES (1, 'Café', 'Açúcar € 5')",
                    "INSERT INTO CLIENTES VALUES (2, 'Açúcar', NULL)",
                    kPricesTable,
                });
    AddDatabase("ZKR/HOSTNONE/HOST.FDB",
                std::vector<std::string>{
                    "ALTER DATABASE SET DEFAULT CHARACTER SET NONE",
                    "CREATE TABLE CLIENTES (ID INTEGER, NOME VARCHAR(40))",
                    std::string("INSERT INTO CLIENTES VALUES (1, CAST(") + kCafeBytes +
                        " AS VARCHAR(40) CHARACTER SET NONE))",
                    std::string("INSERT INTO CLIENTES VALUES (2, CAST(") + kAcucarBytes +
                        " AS VARCHAR(40) CHARACTER SET NONE))",
                    kPricesTable,
                });
  }

 protected:
  void SetUp() override {
    FbTempDatabaseTest::SetUp();
    if (IsSkipped()) return;
    const TFbCredentials credentials = FbTestCredentials();
    FSettings = std::make_unique<testing::TTempDir>();
    const std::string settings = FSettings->Path() + "vantiso.ini";
    std::ofstream(settings) << "[BANCO]\nUSUARIO=" << credentials.UserName
                            << "\nSENHA=" << credentials.Password << "\n";
    chmod(settings.c_str(), 0600);
    TServerOptions options;
    options.Port = 0;
    options.DataRoot = FFolder->File("ZKR/");
    options.ProgramFolder = FFolder->File("");
    options.SettingsFile = settings;
    FServer = std::make_unique<TFirebirdServer>(FLog.Proc(), options);
    ASSERT_TRUE(FServer->Start()) << FServer->LastError();
  }

  // The answer's body; ABody is the request's JSON.
  std::string Ask(const std::string& ABody) {
    const THttpTestResponse response = THttpTestClient(60s).Send(
        "POST", "http://127.0.0.1:" + std::to_string(FServer->BoundPort()) + "/",
        {{"Content-Type", "application/json"}}, ABody);
    EXPECT_EQ(response.StatusCode, 200) << ABody << "\n" << response.Body;
    return response.Body;
  }
  static std::string Rows(const std::string& AData, const std::string& ADatabase, int ACount) {
    return "{\"success\":true,\"data\":" + AData + ",\"rowCount\":" + std::to_string(ACount) +
           ",\"database\":\"" + ADatabase + "\",\"read_only\":true}";
  }

  testing::TLogCapture FLog;
  std::unique_ptr<testing::TTempDir> FSettings;
  std::unique_ptr<TFirebirdServer> FServer;
};

TEST_F(CharacterSetTest, AUtf8DatabasesTextArrivesAsStored) {
  EXPECT_EQ(
      Ask(R"({"sql":"SELECT NOME, LEGADO, NOTA FROM CLIENTES ORDER BY ID","database":"HOSTUTF8"})"),
      Rows(R"([{"NOME":"Loja 🍕 Pizza","LEGADO":null,"NOTA":"Entrega 🚚 rápida"},)"
           R"({"NOME":"北京 Ltda","LEGADO":null,"NOTA":"北京"},)"
           R"({"NOME":"Café","LEGADO":"Café","NOTA":null}])",
           "HOSTUTF8", 3));
  // Literals and values find what they name, the emoji and CJK included.
  EXPECT_EQ(
      Ask(R"({"sql":"SELECT ID FROM CLIENTES WHERE NOME = '北京 Ltda' OR NOME LIKE '%🍕%' ORDER BY ID","database":"HOSTUTF8"})"),
      Rows(R"([{"ID":1},{"ID":2}])", "HOSTUTF8", 2));
  EXPECT_EQ(
      Ask(R"({"sql":"SELECT ID FROM CLIENTES WHERE NOME = ? OR NOME = ? ORDER BY ID","params":["北京 Ltda","Café"],"database":"HOSTUTF8"})"),
      Rows(R"([{"ID":2},{"ID":3}])", "HOSTUTF8", 2));
}

// Databases of Windows-1252 text answer as they always did: values, literals and markers.
TEST_F(CharacterSetTest, Win1252AndNoneDatabasesAnswerAsBefore) {
  for (const char* database : {"HOSTWIN1252", "HOSTNONE"}) {
    SCOPED_TRACE(database);
    const std::string name = database;
    EXPECT_EQ(Ask(R"({"sql":"SELECT NOME FROM CLIENTES ORDER BY ID","database":")" + name + "\"}"),
              Rows(R"([{"NOME":"Café"},{"NOME":"Açúcar"}])", name, 2));
    EXPECT_EQ(
        Ask(R"({"sql":"SELECT ID FROM CLIENTES WHERE NOME = 'Café'","database":")" + name + "\"}"),
        Rows(R"([{"ID":1}])", name, 1));
    EXPECT_EQ(
        Ask(R"({"sql":"SELECT ID FROM CLIENTES WHERE NOME = ?","params":["Açúcar"],"database":")" +
            name + "\"}"),
        Rows(R"([{"ID":2}])", name, 1));
  }
  EXPECT_EQ(Ask(R"({"sql":"SELECT NOTA FROM CLIENTES WHERE ID = 1","database":"HOSTWIN1252"})"),
            Rows(R"([{"NOTA":"Açúcar € 5"}])", "HOSTWIN1252", 1));
}

// The columns' names as the rows give them, and their declarations found by those names, in every
// character set the connection speaks.
TEST_F(CharacterSetTest, ColumnsAreDescribedInEveryCharacterSet) {
  for (const char* database : {"HOSTUTF8", "HOSTWIN1252", "HOSTNONE"}) {
    SCOPED_TRACE(database);
    const std::string name = database;
    EXPECT_EQ(
        Ask(R"({"sql":"SELECT * FROM \"PREÇOS\"","columns":true,"database":")" + name + "\"}"),
        R"j({"success":true,"data":[],"columns":[)j"
        R"j({"name":"DESCRIÇÃO","type":"VARCHAR(30)","nullable":true},)j"
        R"j({"name":"VALOR_€","type":"NUMERIC(5,2)","nullable":false}],"rowCount":0,)j"
        R"j("database":")j" +
            name + R"j(","read_only":true})j");
  }
}

}  // namespace
}  // namespace vantiso
