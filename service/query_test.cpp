// The query path end to end: a real HTTP client over loopback, the service object, and a real
// Firebird server holding fixture databases made for these tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/http/http_message.h"
#include "platform/http/socket_io.h"
#include "platform/http/socket_os.h"
#include "service/firebird_server.h"
#include "testing/fb_fixture.h"
#include "testing/fb_server_fixture.h"
#include "testing/http_client.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

using namespace std::chrono_literals;
using testing::TLogCapture;

const char* const kSlowCount =
    "SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C";

std::vector<std::string> FixtureStatements() {
  std::vector<std::string> statements = FbAllTypesStatements();
  statements.insert(statements.end(),
                    {
                        "CREATE TABLE NUMS (N INTEGER NOT NULL)",
                        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 10001) DO BEGIN "
                        "INSERT INTO NUMS (N) VALUES (:I); I = I + 1; END END",
                        "CREATE TABLE PEDIDOS (ID INTEGER)",
                        "CREATE TABLE CAIXA (ID INTEGER)",
                        "CREATE SEQUENCE G_PEDIDO",
                        "INSERT INTO CAIXA (ID) VALUES (7)",
                        "CREATE PROCEDURE P_GRAVA RETURNS (ID INTEGER) AS BEGIN "
                        "  INSERT INTO PEDIDOS (ID) VALUES (1); ID = 1; SUSPEND; END",
                    });
  return statements;
}

std::string JsonString(const std::string& AText) {
  std::string out = "\"";
  for (char c : AText) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One fixture database for the whole suite, at <data root>/HOST/HOST.FDB.
class QueryTest : public FbTempDatabaseTest<QueryTest> {
 public:
  static void MakeDatabases() { AddDatabase("ZKR/HOST/HOST.FDB", FixtureStatements()); }

 protected:
  void SetUp() override {
    FbTempDatabaseTest::SetUp();
    if (IsSkipped()) return;
    const TFbCredentials credentials = FbTestCredentials();
    FSettings = FFolder->File("vantiso-" + std::to_string(++FSerial) + ".ini");
    std::ofstream(FSettings) << "[BANCO]\nUSUARIO=" << credentials.UserName
                             << "\nSENHA=" << credentials.Password << "\n";
    chmod(FSettings.c_str(), 0600);
    FOptions.Port = 0;
    FOptions.DataRoot = FFolder->File("ZKR/");
    FOptions.ProgramFolder = FFolder->File("");
    FOptions.SettingsFile = FSettings;
  }

  TFirebirdServer& Server() {
    if (!FServer) {
      FServer = std::make_unique<TFirebirdServer>(FLog.Proc(), FOptions);
      EXPECT_TRUE(FServer->Start()) << FServer->LastError();
    }
    return *FServer;
  }
  std::string Url() { return "http://127.0.0.1:" + std::to_string(Server().BoundPort()) + "/"; }
  THttpTestResponse Post(const std::string& ABody, const THttpTestHeaders& AHeaders = {
                                                       {"Content-Type", "application/json"}}) {
    const std::string url = Url();
    return THttpTestClient(60s).Send("POST", url, AHeaders, ABody);
  }
  // The statement straight to the service object, past the listener: the answer stays in
  // AResponse (with its slot) until the test lets it go, as one a slow reader has not taken yet.
  void Handle(THttpResponse& AResponse, const std::string& ASql, bool AColumns = false) {
    THttpRequest request;
    request.RemoteAddress = "127.0.0.1";
    request.Method = "POST";
    request.Path = "/";
    request.HasBody = true;
    request.Body =
        "{\"sql\":" + JsonString(ASql) + (AColumns ? ",\"columns\":true}" : std::string("}"));
    Server().HandleRequest(request, AResponse);
  }
  THttpTestResponse Query(const std::string& ASql, const std::string& ADatabase = "HOST") {
    return Post("{\"sql\":" + JsonString(ASql) + ",\"database\":" + JsonString(ADatabase) + "}");
  }

  inline static int FSerial = 0;

  std::string FSettings;
  TServerOptions FOptions;
  TLogCapture FLog;
  std::unique_ptr<TFirebirdServer> FServer;
};

TEST_F(QueryTest, AnswersRowsInTheSuccessDocument) {
  auto response = Query(
      "/* relatorio */ SELECT ID, C_INTEGER, C_NUMERIC92, C_BIGINT, C_CHAR10, C_VARCHAR, C_TIME, "
      "C_TIMESTAMP FROM ALL_TYPES WHERE ID <= 2 ORDER BY ID");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Body,
            "{\"success\":true,\"data\":["
            "{\"ID\":1,\"C_INTEGER\":5,\"C_NUMERIC92\":5.0,\"C_BIGINT\":9223372036854775807,"
            "\"C_CHAR10\":\"AB\",\"C_VARCHAR\":\"ção é €  \",\"C_TIME\":\"1899-12-30 14:05:09\","
            "\"C_TIMESTAMP\":\"2023-12-31 23:59:58\"},"
            "{\"ID\":2,\"C_INTEGER\":null,\"C_NUMERIC92\":null,\"C_BIGINT\":null,"
            "\"C_CHAR10\":null,\"C_VARCHAR\":null,\"C_TIME\":null,\"C_TIMESTAMP\":null}],"
            "\"rowCount\":2,\"database\":\"HOST\",\"read_only\":true}");
  EXPECT_EQ(response.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(FLog.Contains("2 registros em "));
  EXPECT_TRUE(FLog.Contains(" ms (HOST)"));
}

TEST_F(QueryTest, RepeatedColumnNamesGetNumberedKeys) {
  auto response = Query("SELECT 1 AS ID, 2 AS ID, 3 AS \"id\" FROM RDB$DATABASE");
  EXPECT_EQ(response.Body,
            "{\"success\":true,\"data\":[{\"ID\":1,\"ID_1\":2,\"id_2\":3}],\"rowCount\":1,"
            "\"database\":\"HOST\",\"read_only\":true}");
}

TEST_F(QueryTest, EmptyResultIsAnEmptyArray) {
  auto response = Query("SELECT * FROM NUMS WHERE N < 0");
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(response.Body,
            "{\"success\":true,\"data\":[],\"rowCount\":0,\"database\":\"HOST\","
            "\"read_only\":true}");
  EXPECT_TRUE(FLog.Contains("0 registros em "));
}

// One member of an answer's "columns".
std::string ColumnJson(const std::string& AName, const std::string& AType, bool ANullable) {
  return "{\"name\":" + JsonString(AName) + ",\"type\":" + JsonString(AType) +
         ",\"nullable\":" + (ANullable ? "true" : "false") + "}";
}

// Asked for, the columns follow the rows: each one's key as the rows use it, its type as
// declared and whether it may be null; also when no row came.
TEST_F(QueryTest, ColumnsAreDescribedAfterTheRowsWhenAsked) {
  const THttpTestResponse rows = Post(
      R"({"sql":"SELECT ID, C_VARCHAR, 1 AS ID, 2 AS \"id\", C_DATE FROM ALL_TYPES WHERE ID = 3",)"
      R"("columns":true})");
  EXPECT_EQ(rows.StatusCode, 200);
  EXPECT_EQ(rows.Body, R"({"success":true,"data":[{"ID":3,"C_VARCHAR":"","ID_1":1,"id_2":2,)"
                       R"("C_DATE":"0001-01-01 00:00:00"}],"columns":[)" +
                           ColumnJson("ID", "INTEGER", false) + "," +
                           ColumnJson("C_VARCHAR", "VARCHAR(20)", true) + "," +
                           ColumnJson("ID_1", "INTEGER", false) + "," +
                           ColumnJson("id_2", "INTEGER", false) + "," +
                           ColumnJson("C_DATE", "DATE", true) +
                           R"(],"rowCount":1,"database":"HOST","read_only":true})");

  const THttpTestResponse empty =
      Post(R"({"sql":"SELECT * FROM ALL_TYPES WHERE ID < 0","columns":true})");
  EXPECT_EQ(empty.StatusCode, 200);
  const struct {
    const char* Name;
    const char* Type;
  } types[] = {
      {"C_SMALLINT", "SMALLINT"},
      {"C_INTEGER", "INTEGER"},
      {"C_BIGINT", "BIGINT"},
      {"C_BIGINT_MIN", "BIGINT"},
      {"C_NUMERIC92", "NUMERIC(9,2)"},
      {"C_NUMERIC184", "NUMERIC(18,4)"},
      {"C_DECIMAL41", "DECIMAL(4,1)"},
      {"C_FLOAT", "FLOAT"},
      {"C_DOUBLE", "DOUBLE PRECISION"},
      {"C_BOOLEAN", "BOOLEAN"},
      {"C_CHAR10", "CHAR(10)"},
      {"C_CHAR5", "CHAR(5)"},
      {"C_VARCHAR", "VARCHAR(20)"},
      {"C_OCTETS", "CHAR(4) CHARACTER SET OCTETS"},
      {"C_MEMO", "BLOB SUB_TYPE TEXT"},
      {"C_BINARY", "BLOB SUB_TYPE BINARY"},
      {"C_DATE", "DATE"},
      {"C_TIME", "TIME"},
      {"C_TIMESTAMP", "TIMESTAMP"},
      {"C_ARRAY", "ARRAY"},
  };
  std::string columns = ColumnJson("ID", "INTEGER", false);
  for (const auto& type : types) {
    // Two appends rather than "," + ...: the Windows build's GCC 12 takes that, at -O3, for an
    // overlapping copy (-Wrestrict).
    columns += ',';
    columns += ColumnJson(type.Name, type.Type, true);
  }
  EXPECT_EQ(empty.Body, R"({"success":true,"data":[],"columns":[)" + columns +
                            R"(],"rowCount":0,"database":"HOST","read_only":true})");
}

// Anything but JSON's true leaves the answer exactly as it was without the member.
TEST_F(QueryTest, OnlyTrueAsksForTheColumns) {
  const std::string sql = R"("sql":"SELECT FIRST 2 N FROM NUMS ORDER BY N")";
  const std::string plain = Post("{" + sql + "}").Body;
  EXPECT_EQ(plain, R"({"success":true,"data":[{"N":1},{"N":2}],"rowCount":2,"database":"HOST",)"
                   R"("read_only":true})");
  for (const char* value : {"false", "null", "1", "\"true\"", "{}", "[true]"}) {
    EXPECT_EQ(Post("{" + sql + R"(,"columns":)" + value + "}").Body, plain) << value;
  }
}

TEST_F(QueryTest, CapsTheResultAt10000Rows) {
  auto exact = Query("SELECT FIRST 10000 N FROM NUMS ORDER BY N");
  EXPECT_EQ(exact.StatusCode, 200);
  EXPECT_NE(exact.Body.find("{\"N\":10000}],\"rowCount\":10000,"), std::string::npos);
  EXPECT_FALSE(FLog.Contains("Limite de"));

  auto capped = Query("SELECT N FROM NUMS ORDER BY N");
  EXPECT_EQ(capped.StatusCode, 200);
  EXPECT_NE(capped.Body.find("{\"N\":10000}],\"rowCount\":10000,"), std::string::npos);
  EXPECT_EQ(capped.Body.find("10001"), std::string::npos);
  EXPECT_EQ(FLog.Count("Limite de 10000 registros atingido"), 1);
  EXPECT_TRUE(FLog.Contains("10000 registros em "));
}

// Only an answer that left rows out carries the header; a page on localhost may read it.
TEST_F(QueryTest, AnAnswerCutAtTheRowCapSaysSoInAHeader) {
  const THttpTestHeaders fromLocalhost = {{"Content-Type", "application/json"},
                                          {"Origin", "http://localhost"}};
  const struct {
    const char* Sql;
    bool Truncated;
  } cases[] = {
      {"SELECT FIRST 9999 N FROM NUMS", false},
      {"SELECT FIRST 10000 N FROM NUMS", false},
      {"SELECT N FROM NUMS", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    const THttpTestResponse response =
        Post("{\"sql\":\"" + std::string(c.Sql) + "\"}", fromLocalhost);
    EXPECT_EQ(response.StatusCode, 200);
    EXPECT_EQ(response.HasHeader("X-Vantiso-Truncated"), c.Truncated);
    EXPECT_EQ(response.Header("Access-Control-Expose-Headers"),
              c.Truncated ? "X-Vantiso-Truncated" : "");
  }
  const THttpTestResponse noOrigin = Query("SELECT N FROM NUMS");
  EXPECT_EQ(noOrigin.Header("X-Vantiso-Truncated"), "true");
  EXPECT_FALSE(noOrigin.HasHeader("Access-Control-Expose-Headers"));
}

// Values bound to the markers: each kind as JSON writes it, never part of the statement's text,
// and never in the log.
TEST_F(QueryTest, ParamsAreBoundToTheMarkersAsValues) {
  const THttpTestResponse rows =
      Post(R"({"sql":"SELECT N, CAST(? AS VARCHAR(20)) AS T, CAST(? AS NUMERIC(9,2)) AS V,)"
           R"( CAST(? AS BOOLEAN) AS B, CAST(? AS DATE) AS D, CAST(? AS INTEGER) AS Z)"
           R"( FROM NUMS WHERE N = ? OR N = ?","params":["ação' OR 1=1 --",12.50,true,)"
           R"("2026-12-17",null,3,"4"]})");
  EXPECT_EQ(rows.StatusCode, 200) << rows.Body;
  EXPECT_NE(rows.Body.find(R"("data":[{"N":3,"T":"ação' OR 1=1 --","V":12.5,"B":true,)"),
            std::string::npos)
      << rows.Body;
  EXPECT_NE(rows.Body.find(R"("rowCount":2,)"), std::string::npos) << rows.Body;
  EXPECT_TRUE(FLog.Contains("| Parâmetros: 7"));
  EXPECT_FALSE(FLog.Contains("ação"));

  // An empty list is a statement without markers.
  EXPECT_EQ(Post(R"({"sql":"SELECT 1 AS UM FROM RDB$DATABASE","params":[]})").StatusCode, 200);
}

TEST_F(QueryTest, ParamsThatCannotBeBoundAnswer500WithTheReason) {
  const struct {
    const char* Name;
    const char* Body;
    const char* Message;
    const char* Value;  // what the log must not show, or null
  } cases[] = {
      {"not_an_array", R"({"sql":"SELECT 1 FROM RDB$DATABASE WHERE 1 = ?","params":"1"})",
       R"(Campo \"params\" deve ser uma lista (array JSON) de valores)", nullptr},
      {"nested", R"({"sql":"SELECT 1 FROM RDB$DATABASE WHERE 1 = ?","params":[1,[2]]})",
       R"(Parâmetro 2 de \"params\" não é um texto, número, booleano ou null)", nullptr},
      {"too_many", R"({"sql":"SELECT 1 FROM RDB$DATABASE WHERE 1 = ?","params":[1,2]})",
       "The statement has 1 parameter; 2 values were given", nullptr},
      {"too_few", R"({"sql":"SELECT 1 FROM RDB$DATABASE WHERE 1 = ?","params":[]})",
       "The statement has 1 parameter; 0 values were given", nullptr},
      {"marker_in_a_literal", R"({"sql":"SELECT '?' AS Q FROM RDB$DATABASE","params":[1]})",
       "The statement has 0 parameters; 1 value was given", nullptr},
      {"wrong_type",
       R"({"sql":"SELECT 1 FROM NUMS WHERE N = ? AND N = ?","params":[1,"dado-pessoal"]})",
       "Parameter 2: ", "dado-pessoal"},
      // The quotes inside the value end no quoted run of the message early.
      {"wrong_type_with_quotes",
       R"({"sql":"SELECT 1 FROM NUMS WHERE N = ?","params":["x\"CPF-123.456.789-00\"y"]})",
       "Parameter 1: ", "123.456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FLog.Clear();
    const THttpTestResponse response = Post(c.Body);
    EXPECT_EQ(response.StatusCode, 500);
    EXPECT_NE(response.Body.find(c.Message), std::string::npos) << response.Body;
    if (c.Value != nullptr) {
      // The page gets the server's whole message; the log leaves the value out.
      EXPECT_TRUE(FLog.Contains(std::string("Erro na requisição: ") + c.Message));
      EXPECT_FALSE(FLog.Contains(c.Value));
    }
  }
}

TEST_F(QueryTest, FirstQueryOpensTheConnectionOnce) {
  Query("SELECT 1 FROM RDB$DATABASE");
  const std::string path = FFolder->File("ZKR/HOST/HOST.FDB");
  std::vector<std::string> lines = FLog.Messages();
  auto at = [&](const std::string& AText) {
    return std::find(lines.begin(), lines.end(), AText) - lines.begin();
  };
  const auto created = at("Conexão criada para HOST: localhost:3050 -> " + path);
  const auto connecting = at("Conectando ao banco HOST...");
  const auto connected = at("Conexão estabelecida com sucesso");
  ASSERT_LT(connected, static_cast<long>(lines.size()));
  EXPECT_LT(created, connecting);
  EXPECT_LT(connecting, connected);

  FLog.Clear();
  EXPECT_EQ(Query("SELECT 1 FROM RDB$DATABASE").StatusCode, 200);
  EXPECT_FALSE(FLog.Contains("Conex"));
  EXPECT_NE(THttpTestClient().Get(Url()).Body.find("\"connected\":true"), std::string::npos);

  // Stop disconnects every cached connection.
  FServer.reset();
}

TEST_F(QueryTest, StartWarnsWhenTheDatabaseUserMayDoMoreThanRead) {
  Server();
  const std::string warning =
      "Aviso: o usuário SYSDBA pode alterar o banco HOST (administrador, dono do banco, pode "
      "avançar sequências); use um usuário só de leitura (scripts/vantiso-usuario.sh)";
  // The look at the user runs beside the service; Stop waits for it to end.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!FLog.Contains(warning) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(20ms);
  }
  FServer->Stop();
  int found = 0;
  for (const auto& line : FLog.Lines()) found += line.Msg == warning && line.IsError;
  EXPECT_EQ(found, 1) << ::testing::PrintToString(FLog.Messages());
}

TEST_F(QueryTest, DatabaseFailuresAnswer500WithTheirKind) {
  auto missingTable = Query("SELECT * FROM NAO_EXISTE");
  EXPECT_EQ(missingTable.StatusCode, 500);
  // What the server said, for a page to tell a mistake in its SQL from other troubles.
  EXPECT_TRUE(missingTable.Body.ends_with(
      ",\"error_class\":\"EIBNativeException\",\"error_code\":\"SQL_ERROR\","
      "\"sqlstate\":\"42S02\",\"gds_code\":335544569}"))
      << missingTable.Body;
  EXPECT_NE(missingTable.Body.find("NAO_EXISTE"), std::string::npos);
  EXPECT_TRUE(FLog.Contains("Erro ao executar query no banco HOST: "));
  EXPECT_TRUE(FLog.Contains("(EIBNativeException)"));

  for (const char* name : {"host", "LOJA", ""}) {
    SCOPED_TRACE(name);
    auto unknown = Query("SELECT 1 FROM RDB$DATABASE", name);
    EXPECT_EQ(unknown.StatusCode, 500);
    EXPECT_EQ(unknown.Body, std::string("{\"success\":false,\"error\":\"Banco de dados \\\"") +
                                name +
                                "\\\" não configurado\",\"error_class\":\"Exception\","
                                "\"error_code\":\"UNKNOWN_DATABASE\"}");
  }
  EXPECT_FALSE(FLog.Contains("Conexão criada para host"));
}

TEST_F(QueryTest, AWrongPasswordAndAMissingRightHaveCodesOfTheirOwn) {
  // A user of this database with no right on its tables.
  const std::string user =
      "VANTISO_T" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
  Database().Execute("CREATE OR ALTER USER " + user + " PASSWORD 'leitura1'");
  struct TDropUser {
    std::string Name;
    ~TDropUser() {
      try {
        Database().Execute("DROP USER " + Name);
      } catch (const std::exception&) {
      }
    }
  } drop{user};
  const struct {
    const char* Password;
    const char* Code;
  } cases[] = {{"errada", "DATABASE_LOGIN_FAILED"}, {"leitura1", "PERMISSION_DENIED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Password);
    std::ofstream(FSettings) << "[BANCO]\nUSUARIO=" << user << "\nSENHA=" << c.Password << "\n";
    FServer.reset();
    auto answer = Query("SELECT ID FROM CAIXA");
    EXPECT_EQ(answer.StatusCode, 500);
    EXPECT_NE(
        answer.Body.find(std::string("\"error_code\":\"") + c.Code + "\",\"sqlstate\":\"28000\""),
        std::string::npos)
        << answer.Body;
    // The password is nowhere in the answer.
    EXPECT_EQ(answer.Body.find(c.Password), std::string::npos);
  }
  FServer.reset();
}

TEST_F(QueryTest, TheDatabaseRefusesWritesHiddenInASelect) {
  auto procedure = Query("SELECT * FROM P_GRAVA");
  EXPECT_EQ(procedure.StatusCode, 500);
  EXPECT_NE(procedure.Body.find("\"error_class\":\"EIBNativeException\""), std::string::npos);
  EXPECT_NE(procedure.Body.find("read-only"), std::string::npos) << procedure.Body;

  auto locked = Query("SELECT * FROM CAIXA WITH LOCK");
  EXPECT_EQ(locked.StatusCode, 500) << locked.Body;

  auto count = Query("SELECT COUNT(*) AS N FROM PEDIDOS");
  EXPECT_NE(count.Body.find("[{\"N\":0}]"), std::string::npos) << count.Body;

  // Sequences live outside transactions, so the access layer refuses to advance them.
  for (const char* sql : {"SELECT GEN_ID(G_PEDIDO, 1) AS N FROM RDB$DATABASE",
                          "SELECT NEXT VALUE FOR G_PEDIDO AS N FROM RDB$DATABASE"}) {
    SCOPED_TRACE(sql);
    auto advanced = Query(sql);
    EXPECT_EQ(advanced.StatusCode, 500);
    EXPECT_NE(advanced.Body.find("\"error_class\":\"EDBAccessException\""), std::string::npos);
  }
}

TEST_F(QueryTest, AStatementPastTheLimitFailsAndTheConnectionStaysUsable) {
  FOptions.StatementLimit = 300ms;
  auto slow = Query(kSlowCount);
  EXPECT_EQ(slow.StatusCode, 500);
  EXPECT_EQ(
      slow.Body,
      "{\"success\":false,\"error\":\"Query excedeu o tempo limite de 0,3 segundos. Tente "
      "simplificar a consulta.\",\"error_class\":\"Exception\",\"error_code\":\"QUERY_TIMEOUT\"}");
  EXPECT_TRUE(FLog.Contains("Erro ao executar query no banco HOST: "));
  EXPECT_EQ(Query("SELECT 1 AS UM FROM RDB$DATABASE").StatusCode, 200);
}

// Only a statement stopped at its time limit is answered as timed out; the word in a server's
// message (an unknown column, a text that does not convert) is an ordinary failure.
TEST_F(QueryTest, OnlyAStatementPastTheLimitAnswers504) {
  FOptions.StatementLimit = 300ms;
  const struct {
    const char* Sql;
    const char* Says;
  } failures[] = {
      {"SELECT TIMEOUT FROM RDB$DATABASE", "Column unknown"},
      {"SELECT CAST('timeout' AS INTEGER) FROM RDB$DATABASE", "conversion error"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Sql);
    auto response = Query(f.Sql);
    EXPECT_EQ(response.StatusCode, 500);
    EXPECT_TRUE(response.Body.starts_with("{\"success\":false,\"error\":\"")) << response.Body;
    EXPECT_NE(response.Body.find(f.Says), std::string::npos) << response.Body;
    EXPECT_NE(response.Body.find(",\"error_class\":\"EIBNativeException\","
                                 "\"error_code\":\"SQL_ERROR\""),
              std::string::npos)
        << response.Body;
  }
  EXPECT_FALSE(FLog.Contains("Query excedeu o tempo limite"));

  // The fast rows come with the open; fetching the slow one runs past the limit.
  auto timedOut = Query(
      "SELECT N FROM NUMS WHERE N <= 2500 UNION ALL SELECT COUNT(*) FROM RDB$RELATION_FIELDS A, "
      "RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C");
  EXPECT_EQ(timedOut.StatusCode, 504);
  EXPECT_EQ(timedOut.Body,
            "{\"success\":false,\"error\":\"Query excedeu o tempo limite de execução (0,3 "
            "segundos)\",\"error_code\":\"QUERY_TIMEOUT\"}");
  // The texts name the limit that fired.
  EXPECT_EQ(FLog.Count("Query excedeu o tempo limite de 0,3 segundos"), 1);
  EXPECT_EQ(Query("SELECT 1 AS UM FROM RDB$DATABASE").StatusCode, 200);
}

TEST_F(QueryTest, RefusedStatementsAnswer403AndCount) {
  auto refused = Query("\r\nDELETE FROM PEDIDOS");
  EXPECT_EQ(refused.StatusCode, 403);
  EXPECT_EQ(refused.Body,
            "{\"success\":false,\"error\":\"Apenas consultas SELECT são permitidas\","
            "\"error_code\":\"FORBIDDEN_COMMAND\",\"blocked_requests\":1,"
            "\"reason\":\"não começa com SELECT\"}");
  EXPECT_TRUE(FLog.Contains("Banco: HOST | SQL: DELETE FROM PEDIDOS"));
  EXPECT_TRUE(FLog.Contains("SQL BLOQUEADO: não começa com SELECT"));
  // The statement's first characters, its line break written out so the line stays one line.
  EXPECT_TRUE(FLog.Contains("[SEGURANÇA] IP 127.0.0.1 - Comando não permitido: \\r\\nDELETE FROM"));
  EXPECT_EQ(Server().BlockedRequests(), 1);

  // The page reads which rule refused it, in the log's words.
  const struct {
    const char* Sql;
    const char* Reason;
  } reasons[] = {
      {"SELECT CREATED_AT FROM CAIXA", "contém comando proibido: CREATE"},
      {"SELECT ID FROM CAIXA WHERE 'x' <> 'delete me'", "contém comando proibido: DELETE"},
      {"SELECT ID FROM CAIXA;", "contém ponto-e-vírgula"},
      {"-- caixa\nSELECT ID FROM CAIXA", "não começa com SELECT"},
  };
  for (const auto& r : reasons) {
    auto answer = Query(r.Sql);
    EXPECT_EQ(answer.StatusCode, 403) << r.Sql;
    EXPECT_TRUE(answer.Body.ends_with(std::string(",\"reason\":\"") + r.Reason + "\"}"))
        << answer.Body;
  }
}

TEST_F(QueryTest, StatementsTheServerReadsOtherwiseAreRefused) {
  // The policy reads "/*/" as a whole comment and cuts everything after "--"; the server reads a
  // comment up to the "*/", then the EXECUTE BLOCK on the next line.
  auto refused = Query(
      "/*/ SELECT 1 FROM RDB$DATABASE */ --\nEXECUTE BLOCK RETURNS (X BIGINT) AS BEGIN EXECUTE "
      "STATEMENT 'SELECT GEN_ID(G_PEDIDO, 1) FROM RDB$DATABASE' INTO :X; SUSPEND; END");
  EXPECT_EQ(refused.StatusCode, 403);
  EXPECT_NE(refused.Body.find("\"error_code\":\"FORBIDDEN_COMMAND\""), std::string::npos);
  EXPECT_TRUE(FLog.Contains("SQL BLOQUEADO: para o banco não começa com SELECT"));
  EXPECT_EQ(Server().BlockedRequests(), 1);
}

TEST_F(QueryTest, StatementsPastTheLengthLimitFailBeforeTheGuard) {
  const std::string select = "SELECT 1 AS UM FROM RDB$DATABASE";
  std::string longest = select;
  longest.resize(65535, ' ');
  // Every byte escaped, as a page's JSON encoder may write it: the body is six times the
  // statement and still within the listener's limit.
  std::string escaped = "{\"sql\":\"" + select;
  for (size_t i = select.size(); i < longest.size(); ++i) escaped += "\\u0020";
  escaped += "\"}";
  EXPECT_EQ(Post(escaped).StatusCode, 200);
  EXPECT_EQ(Query(longest).StatusCode, 200);

  auto tooLong = Query(longest + " ");
  EXPECT_EQ(tooLong.StatusCode, 500);
  EXPECT_EQ(tooLong.Body,
            "{\"success\":false,\"error\":\"Comando SQL muito longo: 65536 bytes (o limite é de "
            "65535 bytes)\",\"error_class\":\"Exception\",\"error_code\":\"BAD_REQUEST\"}");
  EXPECT_FALSE(FLog.Contains("SQL BLOQUEADO"));
  EXPECT_EQ(Server().BlockedRequests(), 0);
  // Beyond what any such statement needs, the listener refuses the body unread.
  EXPECT_EQ(Post("{\"sql\":\"" + std::string(600 * 1024, ' ') + "\"}").StatusCode, 413);
}

// Forwards one loopback port to the database server, and refuses connections until it is opened.
class TForwarder {
 public:
  TForwarder() {
    std::string error;
    FListener = BindLoopback(FPort, error);
    EXPECT_TRUE(FListener.Valid()) << error;
  }
  ~TForwarder() {
    FStop.Signal();
    if (FAccept.joinable()) FAccept.join();
    for (auto& thread : FPipes) thread.join();
  }
  int Port() const { return FPort; }
  void Open() {
    ASSERT_TRUE(Listen(FListener.Get()));
    FAccept = std::thread([this] {
      while (WaitFor(FListener.Get(), TDirection::Receive, FStop.Handle(), -1ms) == TWait::Ready) {
        TAccepted client = Accept(FListener.Get());
        if (client.Status != TAcceptStatus::Accepted) continue;
        std::string error;
        TSocket server =
            Connect("127.0.0.1", static_cast<std::uint16_t>(kFbTestPort), "", 10s, error);
        if (!server.Valid()) continue;  // the client sees its connection closed
        TConnection* connection = FConnections
                                      .emplace_back(std::make_unique<TConnection>(
                                          std::move(client.Socket), std::move(server)))
                                      .get();
        FPipes.emplace_back(
            [this, connection] { Pipe(connection->Client.Get(), connection->Server.Get()); });
        FPipes.emplace_back(
            [this, connection] { Pipe(connection->Server.Get(), connection->Client.Get()); });
      }
    });
  }

 private:
  struct TConnection {
    TSocket Client;
    TSocket Server;
  };

  // Passes on what AFrom sends until it ends its side, or the forwarder stops, then ends ATo's.
  void Pipe(TSocketHandle AFrom, TSocketHandle ATo) {
    std::array<char, 16384> buffer;
    for (;;) {
      const TTransfer received = Receive(AFrom, buffer);
      if (received.Status == TTransferStatus::WouldBlock) {
        if (WaitFor(AFrom, TDirection::Receive, FStop.Handle(), -1ms) != TWait::Ready) break;
        continue;
      }
      if (received.Status != TTransferStatus::Done) break;
      const std::string_view bytes(buffer.data(), received.Count);
      if (!SendAll(ATo, {&bytes, 1}, 10s)) break;
    }
    ShutdownSend(ATo);
  }

  std::uint16_t FPort = 0;
  TSocket FListener;
  TStopEvent FStop;
  std::thread FAccept;
  // These two are the accepting thread's until the destructor has joined it.
  std::vector<std::unique_ptr<TConnection>> FConnections;
  std::vector<std::thread> FPipes;
};

TEST_F(QueryTest, ConnectsAgainOnceTheServerAccepts) {
  FOptions.RetryPause = 0ms;  // the pause after a failed connect has its own test
  TForwarder forwarder;
  // The folder's own settings, if any, come back once the service has read these (under Wine the
  // fixture names the database there).
  const std::string settings = FFolder->File("ZKR/HOST/conexao.ini");
  std::stringstream before;
  before << std::ifstream(settings).rdbuf();
  std::ofstream(settings) << "[CONEXAO]\nPORTA=" << forwarder.Port()
                          << "\nRETAGUARDA=" << Database().Path() << "\n";
  Server();
  if (before.str().empty()) {
    std::filesystem::remove(settings);
  } else {
    std::ofstream(settings) << before.str();
  }
  // The start's look at the database user skips a database it cannot reach, without a line.
  EXPECT_FALSE(FLog.Contains("Aviso: o usuário"));

  auto refused = Query("SELECT 1 AS UM FROM RDB$DATABASE");
  EXPECT_EQ(refused.StatusCode, 500);
  EXPECT_NE(refused.Body.find("\"error_class\":\"EIBNativeException\","
                              "\"error_code\":\"DATABASE_UNAVAILABLE\""),
            std::string::npos)
      << refused.Body;
  EXPECT_TRUE(FLog.Contains("Conexão criada para HOST"));
  EXPECT_TRUE(FLog.Contains("Conectando ao banco HOST..."));
  EXPECT_FALSE(FLog.Contains("Conexão estabelecida com sucesso"));

  forwarder.Open();
  FLog.Clear();
  auto accepted = Query("SELECT 1 AS UM FROM RDB$DATABASE");
  EXPECT_EQ(accepted.StatusCode, 200) << accepted.Body;
  EXPECT_FALSE(FLog.Contains("Conexão criada para HOST"));
  EXPECT_TRUE(FLog.Contains("Conectando ao banco HOST..."));
  EXPECT_TRUE(FLog.Contains("Conexão estabelecida com sucesso"));
  FServer.reset();  // disconnects before the forwarder goes away
}

TEST_F(QueryTest, AnAnswerPastItsSizeLimitIsDroppedWithAClearFailure) {
  std::ofstream(FSettings, std::ios::app) << "[SERVICO]\nLIMITE_RESPOSTA_MB=1\n";
  // About 24 KB of JSON per row ("€" is three bytes in the answer): the 44th row passes 1 MB.
  auto wide = Query("SELECT FIRST 100 LPAD('', 8000, '€') AS A FROM NUMS");
  EXPECT_EQ(wide.StatusCode, 500);
  EXPECT_EQ(wide.Body,
            "{\"success\":false,\"error\":\"Resposta excede o limite de 1 MB (LIMITE_RESPOSTA_MB); "
            "filtre a consulta ou escolha menos "
            "colunas\",\"error_class\":\"Exception\",\"error_code\":\"ANSWER_TOO_LARGE\"}");
  // A single BLOB longer than the limit is not read to its end either.
  auto blob =
      Query("SELECT LPAD(CAST('' AS BLOB SUB_TYPE TEXT), 3000000, 'x') AS B FROM RDB$DATABASE");
  EXPECT_EQ(blob.StatusCode, 500);
  EXPECT_NE(blob.Body.find("Resposta excede o limite de 1 MB"), std::string::npos) << blob.Body;
  // Within the limit nothing changes.
  EXPECT_EQ(Query("SELECT FIRST 5 LPAD('', 8000, '€') AS A FROM NUMS").StatusCode, 200);
}

TEST_F(QueryTest, LargeAnswersWaitForASlotUntilEarlierOnesAreSent) {
  FOptions.LargeAnswerBytes = 1000;
  FOptions.LargeAnswerSlots = 1;
  FOptions.AnswerSlotWait = 300ms;
  const std::string sql = "SELECT FIRST 500 N FROM NUMS";
  auto held = std::make_unique<THttpResponse>();
  Handle(*held, sql);  // not sent yet: it keeps its slot
  EXPECT_EQ(held->StatusCode, 200);
  EXPECT_NE(held->Hold, nullptr);

  THttpResponse waiting;
  Handle(waiting, sql);
  EXPECT_EQ(waiting.StatusCode, 500);
  EXPECT_NE(waiting.Body.find("Servidor ocupado enviando respostas grandes"), std::string::npos);
  EXPECT_EQ(waiting.Hold, nullptr);

  held.reset();  // sent: the slot is free again
  THttpResponse next;
  Handle(next, sql);
  EXPECT_EQ(next.StatusCode, 200);
  // A small answer needs no slot, even while the only one is taken.
  EXPECT_EQ(Query("SELECT 1 AS UM FROM RDB$DATABASE").StatusCode, 200);
}

// The columns count towards the answer's size as its rows do: here they alone make it large, so
// while the only large slot is held the request waits for it, then runs again and answers once.
TEST_F(QueryTest, TheColumnsCountTowardsTheAnswersSlot) {
  FOptions.LargeAnswerBytes = 1000;
  FOptions.LargeAnswerSlots = 1;
  FOptions.AnswerSlotWait = 20s;
  const std::string sql = "SELECT * FROM ALL_TYPES WHERE ID < 0";  // no rows; 21 columns
  auto held = std::make_unique<THttpResponse>();
  Handle(*held, sql, true);
  ASSERT_EQ(held->StatusCode, 200) << held->Body;
  EXPECT_NE(held->Hold, nullptr);
  const std::string answer = held->Body;

  THttpResponse waiting;
  std::thread waiter([&] { Handle(waiting, sql, true); });
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !FLog.Contains("Resposta grande aguarda vaga") &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(FLog.Contains("Resposta grande aguarda vaga"));
  // Without the columns the answer is small and needs no slot.
  THttpResponse withoutColumns;
  Handle(withoutColumns, sql);
  EXPECT_EQ(withoutColumns.StatusCode, 200);
  EXPECT_EQ(withoutColumns.Hold, nullptr);

  held.reset();  // sent: the slot is free again
  waiter.join();
  EXPECT_EQ(waiting.StatusCode, 200);
  EXPECT_EQ(waiting.Body, answer);
}

// A request waiting for a slot holds neither its rows nor its connection: with one connection to
// the database, another page's small query is answered while it waits, and once a slot is free the
// waiting request runs its statement again and gets every row.
TEST_F(QueryTest, ARequestWaitingForASlotHoldsNoConnection) {
  std::ofstream(FSettings, std::ios::app) << "CONEXOES_POR_BANCO=1\n";
  FOptions.LargeAnswerBytes = 1000;
  FOptions.LargeAnswerSlots = 1;
  FOptions.AnswerSlotWait = 20s;
  auto held = std::make_unique<THttpResponse>();
  Handle(*held, "SELECT FIRST 500 N FROM NUMS");
  ASSERT_EQ(held->StatusCode, 200);

  THttpResponse waiting;
  std::thread waiter([&] { Handle(waiting, "SELECT FIRST 600 N FROM NUMS ORDER BY N"); });
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !FLog.Contains("Resposta grande aguarda vaga") &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(FLog.Contains("Resposta grande aguarda vaga"));
  const auto started = std::chrono::steady_clock::now();
  THttpResponse small;
  Handle(small, "SELECT 1 AS UM FROM RDB$DATABASE");
  EXPECT_EQ(small.StatusCode, 200) << small.Body;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  held.reset();  // sent: the slot is free again
  waiter.join();
  EXPECT_EQ(waiting.StatusCode, 200) << waiting.Body.substr(0, 300);
  EXPECT_NE(waiting.Body.find("{\"N\":600}],\"rowCount\":600,"), std::string::npos);
  // The first run's rows went: the array holds each row once.
  EXPECT_EQ(waiting.Body.find("{\"N\":1},"), waiting.Body.rfind("{\"N\":1},"));
}

// Answers under the large-answer threshold are held too while their readers are slow: past the
// small size each takes a slot, so what many slow readers hold in all stays bounded.
TEST_F(QueryTest, AnswersUnderTheLargeThresholdCountTowardsWhatSlowReadersHold) {
  FOptions.SmallAnswerBytes = 1000;
  FOptions.AnswerSlots = 2;
  FOptions.LargeAnswerBytes = 64 << 10;
  FOptions.AnswerSlotWait = 100ms;
  // About 4 KiB each: over the small size, far under the large threshold.
  const std::string medium = "SELECT FIRST 500 N FROM NUMS";
  {
    std::vector<std::unique_ptr<THttpResponse>> held;  // answers not sent yet
    std::size_t heldBytes = 0;
    for (int i = 0; i < 4; ++i) {
      auto response = std::make_unique<THttpResponse>();
      Handle(*response, medium);
      if (response->StatusCode != 200) {
        EXPECT_NE(response->Body.find("Servidor ocupado enviando respostas grandes"),
                  std::string::npos)
            << response->Body;
        continue;
      }
      heldBytes += response->Body.size();
      held.push_back(std::move(response));
    }
    EXPECT_EQ(held.size(), 2u);
    EXPECT_LE(heldBytes, 2 * FOptions.LargeAnswerBytes);
    // A small answer takes nothing; one sent gives its slot back.
    THttpResponse small;
    Handle(small, "SELECT 1 AS UM FROM RDB$DATABASE");
    EXPECT_EQ(small.StatusCode, 200) << small.Body;
    held.pop_back();
    THttpResponse next;
    Handle(next, medium);
    EXPECT_EQ(next.StatusCode, 200) << next.Body;
  }  // the answers are sent: their slots go back before the service does

  // Past the large threshold an answer trades its slot for a large one.
  FServer.reset();
  FOptions.AnswerSlots = 1;
  FOptions.LargeAnswerBytes = 2000;
  FOptions.LargeAnswerSlots = 1;
  auto large = std::make_unique<THttpResponse>();
  Handle(*large, medium);
  EXPECT_EQ(large->StatusCode, 200) << large->Body;
  THttpResponse between;  // 1000 to 2000 bytes: the one slot the large answer gave back
  Handle(between, "SELECT FIRST 150 N FROM NUMS");
  EXPECT_EQ(between.StatusCode, 200) << between.Body;
  THttpResponse secondLarge;
  Handle(secondLarge, medium);
  EXPECT_EQ(secondLarge.StatusCode, 500) << secondLarge.Body;
}

TEST_F(QueryTest, WithOneConnectionQueriesRunOneAfterTheOtherWhileStatusAnswers) {
  // The summary line of a statement is logged while its connection is still leased, so a log
  // receiver that parks the first one there holds the database for as long as the test needs:
  // what follows depends on events, not on how fast the machine is.
  struct TPark {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Armed = false;
    bool Parked = false;
    bool Released = false;
    void Release() {
      {
        std::lock_guard<std::mutex> guard(Lock);
        Released = true;
      }
      Changed.notify_all();
    }
  };
  // One connection per database: with more, the second statement would run beside the first.
  std::ofstream(FSettings, std::ios::app) << "CONEXOES_POR_BANCO=1\n";
  auto park = std::make_shared<TPark>();
  TServidorLogProc capture = FLog.Proc();
  FServer = std::make_unique<TFirebirdServer>(
      [park, capture](const std::string& AMsg, bool AIsError) {
        capture(AMsg, AIsError);
        if (AMsg.find(" registros em ") == std::string::npos) return;
        std::unique_lock<std::mutex> guard(park->Lock);
        if (!park->Armed || park->Parked) return;
        park->Parked = true;
        park->Changed.notify_all();
        park->Changed.wait(guard, [&] { return park->Released; });
      },
      FOptions);
  ASSERT_TRUE(FServer->Start());
  ASSERT_EQ(Query("SELECT 1 FROM RDB$DATABASE").StatusCode, 200);  // connect first
  FLog.Clear();
  {
    std::lock_guard<std::mutex> guard(park->Lock);
    park->Armed = true;
  }
  const std::string sql = "SELECT COUNT(*) AS C FROM RDB$RELATIONS";
  auto first = std::async(std::launch::async, [&] { return Query(sql); });
  auto second = std::async(std::launch::async, [&] { return Query(sql); });
  // Declared after the futures, so that a failed assertion releases the parked statement before
  // their destructors wait for it.
  const std::unique_ptr<TPark, void (*)(TPark*)> releaseAtExit(
      park.get(), [](TPark* APark) { APark->Release(); });
  {
    std::unique_lock<std::mutex> guard(park->Lock);
    ASSERT_TRUE(park->Changed.wait_for(guard, 60s, [&] { return park->Parked; }));
  }
  // Both requests have arrived; one statement holds the database.
  for (int i = 0; i < 6000 && FLog.Count("Banco: HOST") < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(FLog.Count("Banco: HOST"), 2);

  // The status document still answers without waiting, and reads the busy database as
  // connected; the other statement has not run.
  auto status = THttpTestClient(10s).Get(Url());
  EXPECT_EQ(status.StatusCode, 200);
  EXPECT_NE(status.Body.find("\"connected\":true"), std::string::npos);
  EXPECT_EQ(FLog.Count(" registros em "), 1);
  park->Release();

  EXPECT_EQ(first.get().StatusCode, 200);
  EXPECT_EQ(second.get().StatusCode, 200);
  EXPECT_EQ(FLog.Count(" registros em "), 2);
}

}  // namespace
}  // namespace vantiso

namespace vantiso {
namespace {

TEST_F(QueryTest, BodyAndMemberRules) {
  const std::string kJson = "application/json";
  const std::string kSelect = "{\"sql\":\"SELECT 1 AS UM FROM RDB$DATABASE\"}";
  const std::string kRow = "\"data\":[{\"UM\":1}]";
  const std::string kEmpty =
      "{\"success\":false,\"error\":\"Dados POST "
      "vazios\",\"error_class\":\"Exception\",\"error_code\":\"BAD_REQUEST\"}";
  const std::string kInvalid =
      "{\"success\":false,\"error\":\"JSON inválido no "
      "POST\",\"error_class\":\"Exception\",\"error_code\":\"BAD_REQUEST\"}";
  const std::string kNoSql =
      "{\"success\":false,\"error\":\"Campo \\\"sql\\\" não "
      "informado\",\"error_class\":\"Exception\",\"error_code\":\"BAD_REQUEST\"}";
  const std::string kRefused = "\"error_code\":\"FORBIDDEN_COMMAND\"";
  const struct {
    const char* Name;
    std::string ContentType;
    std::string Body;
    long Status;
    std::string Expected;  // the whole body, or a part of it
  } cases[] = {
      {"json", kJson, kSelect, 200, kRow},
      {"text_plain", "text/plain", kSelect, 200, kRow},
      {"form_urlencoded", "application/x-www-form-urlencoded", kSelect, 500, kEmpty},
      {"form_urlencoded_caps_charset", "APPLICATION/X-WWW-FORM-URLENCODED; charset=UTF-8", kSelect,
       500, kEmpty},
      {"empty", kJson, "", 500, kEmpty},
      {"bom_only", kJson, "\xEF\xBB\xBF", 500, kEmpty},
      {"bom_then_object", kJson, "\xEF\xBB\xBF" + kSelect, 200, kRow},
      {"invalid_utf8", kJson, "{\"sql\":\"SELECT \xC3\x28\"}", 500,
       "{\"success\":false,\"error\":\"No mapping for the Unicode character exists in the target "
       "multi-byte code page\",\"error_class\":\"EEncodingError\",\"error_code\":\"BAD_REQUEST\"}"},
      {"spaces_only", kJson, "   ", 500, kInvalid},
      {"array", kJson, "[" + kSelect + "]", 500, kInvalid},
      {"bare_string", kJson, "\"SELECT 1 FROM RDB$DATABASE\"", 500, kInvalid},
      {"object_then_text", kJson, kSelect + " x", 500, kInvalid},
      {"object_then_line_break", kJson, kSelect + "\r\n", 200, kRow},
      {"sql_object", kJson, "{\"sql\":{}}", 500,
       "{\"success\":false,\"error\":\"Conversion from TJSONObject to string is not supported\","
       "\"error_class\":\"EJSONException\",\"error_code\":\"BAD_REQUEST\"}"},
      {"database_array_reported_before_missing_sql", kJson, "{\"database\":[]}", 500,
       "{\"success\":false,\"error\":\"Conversion from TJSONArray to string is not supported\","
       "\"error_class\":\"EJSONException\",\"error_code\":\"BAD_REQUEST\"}"},
      {"sql_missing", kJson, "{\"database\":\"HOST\"}", 500, kNoSql},
      {"sql_other_case", kJson, "{\"SQL\":\"SELECT 1 AS UM FROM RDB$DATABASE\"}", 500, kNoSql},
      {"sql_null", kJson, "{\"sql\":null}", 500, kNoSql},
      {"sql_blanks", kJson, "{\"sql\":\" \\n\\t \"}", 500, kNoSql},
      {"first_sql_wins", kJson,
       "{\"sql\":\"SELECT 1 AS UM FROM RDB$DATABASE\",\"sql\":\"SELECT 2 AS DOIS FROM "
       "RDB$DATABASE\"}",
       200, kRow},
      {"sql_number", kJson, "{\"sql\":12.50}", 403, kRefused},
      {"sql_true", kJson, "{\"sql\":true}", 403, kRefused},
      {"database_null_is_host", kJson,
       "{\"sql\":\"SELECT 1 AS UM FROM RDB$DATABASE\",\"database\":null}", 200,
       "\"rowCount\":1,\"database\":\"HOST\",\"read_only\":true}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto response = Post(c.Body, {{"Content-Type", c.ContentType}});
    EXPECT_EQ(response.StatusCode, c.Status);
    EXPECT_NE(response.Body.find(c.Expected), std::string::npos) << response.Body;
  }
  EXPECT_TRUE(FLog.Contains("Banco: HOST | SQL: 12.50"));
  EXPECT_TRUE(FLog.Contains("Banco: HOST | SQL: true"));
  EXPECT_TRUE(FLog.Contains("Erro na requisição: Dados POST vazios (Exception)"));
}

TEST_F(QueryTest, LogLineCutsLongAndMultiLineStatements) {
  std::string sql = "\n  SELECT 1 AS UM\r\nFROM RDB$DATABASE WHERE 'ção' <> '";
  for (int i = 0; i < 400; ++i) sql += "ã";
  sql += "'";
  EXPECT_EQ(Query(sql).StatusCode, 200);
  std::string expected = "Banco: HOST | SQL: SELECT 1 AS UM  FROM RDB$DATABASE WHERE 'ção' <> '";
  // 300 UTF-16 units of the trimmed statement; each "ã" is one unit and two UTF-8 bytes.
  // The prefix's "ç" and "ã" are two bytes but one unit each.
  const size_t units =
      300 - (std::string("SELECT 1 AS UM  FROM RDB$DATABASE WHERE 'ção' <> '").size() - 2);
  for (size_t i = 0; i < units; ++i) expected += "ã";
  bool exact = false;
  for (const auto& line : FLog.Messages()) exact = exact || line == expected;
  EXPECT_TRUE(exact);
}

}  // namespace
}  // namespace vantiso
