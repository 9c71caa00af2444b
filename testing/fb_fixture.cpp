#include "testing/fb_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/failure.h"
#include "platform/firebird/fb_client.h"
#include "platform/firebird/fb_handles.h"
#include "platform/http/socket_os.h"
#include "platform/text/text.h"
#include "testing/test_support.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <aclapi.h>

#include "platform/os/windows_text.h"
#else
#include <unistd.h>
#endif

namespace vantiso {

using fb::TFbHandle;

namespace {

std::string Unquote(std::string AValue) {
  while (!AValue.empty() && (AValue.back() == '\r' || AValue.back() == ' ')) AValue.pop_back();
  if (AValue.size() >= 2 && (AValue.front() == '"' || AValue.front() == '\'') &&
      AValue.back() == AValue.front()) {
    AValue = AValue.substr(1, AValue.size() - 2);
  }
  return AValue;
}

std::string EnvOrEmpty(const char* AName) {
  const char* value = std::getenv(AName);
  return value != nullptr ? value : "";
}

std::string ConnectionTarget(const TFbTestServer& AServer, const std::string& APath) {
  return AServer.Host + "/" + std::to_string(AServer.Port) + ":" + APath;
}

bool PortOpen(int APort) {
  std::string Error;
  return Connect("127.0.0.1", static_cast<std::uint16_t>(APort), {}, std::chrono::seconds(5), Error)
      .Valid();
}

// The server of a root runs as the root's firebird user, whose uid and gid are the root's
// /etc/passwd's: the host may give that name other numbers, or none. Only root may give a folder
// away; it is open to every user anyway (TTempDir), so the server can write there either way.
void GiveToRootServer(const std::string& ARoot, const std::string& AFolder) {
#ifndef _WIN32
  if (geteuid() != 0) return;
  std::ifstream passwd(PathFromUtf8(ARoot + "/etc/passwd"));
  std::string line;
  while (std::getline(passwd, line)) {
    if (line.rfind("firebird:", 0) != 0) continue;
    // firebird:x:UID:GID:...
    unsigned uid = 0;
    unsigned gid = 0;
    if (std::sscanf(line.c_str(), "firebird:%*[^:]:%u:%u:", &uid, &gid) == 2) {
      [[maybe_unused]] const int ignored = chown(AFolder.c_str(), uid, gid);
    }
    return;
  }
#else
  (void)ARoot;
  (void)AFolder;
#endif
}

// Where the folders of a server that sees this machine's files are made. Under Wine the tests
// reach the Linux servers, which see Wine's Unix drive: a path from its root ("/tmp/...") is the
// same file to both while the current drive is that one, as it is for a program started from a
// Linux folder.
std::filesystem::path TempBase() {
#ifdef _WIN32
  if (UnderWine()) return PathFromUtf8("/tmp");
#endif
  return std::filesystem::temp_directory_path();
}

#ifdef _WIN32
// Lets every user read and write in AFolder: its access list is replaced by one that allows all to
// Everyone. Under Wine that list becomes the folder's Unix mode, which the server's user needs.
void OpenToEveryone(const std::string& AFolder) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
    throw TFailure("Cannot name Everyone: " + Win32ErrorText(GetLastError()));
  }
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  access.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  PACL list = nullptr;
  DWORD result = SetEntriesInAclW(1, &access, nullptr, &list);
  if (result == ERROR_SUCCESS) {
    std::wstring folder = WideFromUtf8(AFolder);
    result = SetNamedSecurityInfoW(folder.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, list, nullptr);
    LocalFree(list);
  }
  FreeSid(everyone);
  if (result != ERROR_SUCCESS) {
    throw TFailure("Cannot open " + AFolder + " to every user: " + Win32ErrorText(result));
  }
}
#endif

}  // namespace

#ifdef _WIN32
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

TFbTestServer FbTestServer3() {
  TFbTestServer server;
  server.Name = "Firebird 3";
  server.Major = 3;
  server.PasswordFile = "/etc/firebird/3.0/SYSDBA.password";
  server.EnvPrefix = "VANTISO_FB";
  server.StartHint = "scripts/setup.sh installs and starts it";
  return server;
}

TFbTestServer FbTestServer4() {
  std::string root = EnvOrEmpty("VANTISO_FB4_ROOT");
  if (root.empty()) root = "/var/lib/vantiso-test/fb4-root";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  TFbTestServer server;
  server.Name = "Firebird 4";
  server.Major = 4;
  server.Port = 3051;
  server.PasswordFile = root + "/etc/firebird/4.0/SYSDBA.password";
  server.EnvPrefix = "VANTISO_FB4";
  server.Root = root;
  server.StartHint = "scripts/firebird4.sh builds and starts it";
  return server;
}

std::vector<TFbTestServer> FbTestServers() { return {FbTestServer3(), FbTestServer4()}; }

TFbCredentials FbTestCredentials(const TFbTestServer& AServer) {
  TFbCredentials result;
  if (!AServer.EnvPrefix.empty()) {
    result = {EnvOrEmpty((AServer.EnvPrefix + "_USER").c_str()),
              EnvOrEmpty((AServer.EnvPrefix + "_PASSWORD").c_str())};
  }
  if (!result.Password.empty()) {
    if (result.UserName.empty()) result.UserName = "SYSDBA";
    return result;
  }
  std::ifstream file(PathFromUtf8(AServer.PasswordFile));
  std::string line;
  std::string user;
  while (std::getline(file, line)) {
    if (line.rfind("ISC_USER=", 0) == 0) user = Unquote(line.substr(9));
    if (line.rfind("ISC_PASSWORD=", 0) == 0) result.Password = Unquote(line.substr(13));
  }
  if (result.Password.empty()) {
    std::string message = "No " + AServer.Name + " test password: ";
    if (!AServer.EnvPrefix.empty()) message += "set " + AServer.EnvPrefix + "_PASSWORD or ";
    throw TFailure(message + "make " + AServer.PasswordFile + " readable");
  }
  if (result.UserName.empty()) result.UserName = user.empty() ? "SYSDBA" : user;
  return result;
}

std::string FbServerUnavailableReason(const TFbTestServer& AServer) {
#ifdef _WIN32
  // Only under Wine do a root's files have the names the fixture gives them.
  if (!AServer.Root.empty() && !UnderWine()) {
    return AServer.Name + " runs in a root of its own, out of reach here";
  }
#endif
  try {
    FbTestCredentials(AServer);
    fb::FbClient();
  } catch (const TFailure& failure) {
    return failure.Message() + " (" + AServer.StartHint + ")";
  }
  if (!PortOpen(AServer.Port)) {
    return "No " + AServer.Name + " server listens on 127.0.0.1:" + std::to_string(AServer.Port) +
           " (" + AServer.StartHint + ")";
  }
  return {};
}

std::string FbWaitProcedure() {
  return "CREATE PROCEDURE P_WAIT (FAST INTEGER, SLOW INTEGER, MS INTEGER) "
         "RETURNS (I INTEGER) AS DECLARE T TIMESTAMP; BEGIN "
         "  I = 0; "
         "  WHILE (I < FAST + SLOW) DO BEGIN "
         "    IF (I >= FAST) THEN BEGIN "
         "      T = CAST('NOW' AS TIMESTAMP); "
         "      WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < MS) DO I = I; "
         "    END "
         "    I = I + 1; SUSPEND; "
         "  END END";
}

std::vector<std::string> FbAllTypesStatements() {
  return {
      "CREATE TABLE ALL_TYPES ("
      " ID INTEGER NOT NULL PRIMARY KEY, C_SMALLINT SMALLINT, C_INTEGER INTEGER,"
      " C_BIGINT BIGINT, C_BIGINT_MIN BIGINT, C_NUMERIC92 NUMERIC(9,2),"
      " C_NUMERIC184 NUMERIC(18,4), C_DECIMAL41 DECIMAL(4,1), C_FLOAT FLOAT,"
      " C_DOUBLE DOUBLE PRECISION, C_BOOLEAN BOOLEAN, C_CHAR10 CHAR(10), C_CHAR5 CHAR(5),"
      " C_VARCHAR VARCHAR(20), C_OCTETS CHAR(4) CHARACTER SET OCTETS,"
      " C_MEMO BLOB SUB_TYPE TEXT, C_BINARY BLOB SUB_TYPE 0, C_DATE DATE, C_TIME TIME,"
      " C_TIMESTAMP TIMESTAMP, C_ARRAY INTEGER[3])",
      "INSERT INTO ALL_TYPES VALUES (1, -32768, 5, 9223372036854775807,"
      " -9223372036854775808, 5.00, 12345678901234.5678, -123.4, 0.1, 3.141592653589793,"
      " TRUE, 'AB', '     ', 'ção é €  ', x'00FF7F80', 'Olá, ação', x'41C3A780',"
      " '2024-02-29', '14:05:09', '2023-12-31 23:59:58.999', NULL)",
      "INSERT INTO ALL_TYPES (ID) VALUES (2)",
      "INSERT INTO ALL_TYPES VALUES (3, 32767, -2147483648, 0, 1, 0.10, -0.0001, 999.9, -2.5,"
      " 1e300, FALSE, 'ABCDEFGHIJ', ' x', '', x'00000000', '', '', '0001-01-01', '00:00:00',"
      " '9999-12-31 23:59:59.9999', NULL)",
  };
}

// ---------------------------------------------------------------------------------------------

// The server runs as its own user and creates the database files in here: TTempDir opens the
// folder to every user. A server in a root sees only the root's files, so its folder is made in
// the root and named to it by its path inside the root.
TFbTempFolder::TFbTempFolder(const TFbTestServer& AServer)
    : FFolder(AServer.Root.empty()
                  ? std::make_unique<testing::TTempDir>(TempBase())
                  : std::make_unique<testing::TTempDir>(PathFromUtf8(AServer.Root + "/tmp"))),
      FPath(FFolder->Path().substr(0, FFolder->Path().size() - 1)),
      FServerPath(FPath.substr(AServer.Root.size())) {
  // Windows writes "\" between a folder and its entries; both systems read "/".
  std::replace(FPath.begin(), FPath.end(), '\\', '/');
  std::replace(FServerPath.begin(), FServerPath.end(), '\\', '/');
#ifdef _WIN32
  OpenToEveryone(FPath);
#endif
  if (!AServer.Root.empty()) GiveToRootServer(AServer.Root, FPath);
}

TFbTempFolder::~TFbTempFolder() = default;

std::string TFbTempFolder::Folder(std::string_view ARelative) const {
  std::string path = FPath;
  for (std::size_t start = 0; start < ARelative.size();) {
    std::size_t end = ARelative.find('/', start);
    if (end == std::string_view::npos) end = ARelative.size();
    if (end > start) {
      path.push_back('/');
      path.append(ARelative.substr(start, end - start));
      std::filesystem::create_directory(PathFromUtf8(path));
#ifdef _WIN32
      OpenToEveryone(path);
#else
      std::filesystem::permissions(PathFromUtf8(path), std::filesystem::perms::all);
#endif
    }
    start = end + 1;
  }
  return path;
}

// ---------------------------------------------------------------------------------------------

class TFbTestDatabase::TImpl {
 public:
  TImpl(const TFbTestServer& AServer, const std::string& APath)
      : FClient(fb::FbClient()), FStatus(FClient.Master()->getStatus()) {
    const TFbCredentials credentials = FbTestCredentials(AServer);
    Firebird::ThrowStatusWrapper status(FStatus.Get());
    try {
      TFbHandle<Firebird::IXpbBuilder> dpb(
          FClient.Util()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
      dpb->insertString(&status, isc_dpb_user_name, credentials.UserName.c_str());
      dpb->insertString(&status, isc_dpb_password, credentials.Password.c_str());
      dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
      dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
      dpb->insertInt(&status, isc_dpb_sql_dialect, SQL_DIALECT_V6);
      dpb->insertInt(&status, isc_dpb_page_size, 8192);
      dpb->insertString(&status, isc_dpb_config, fb::kRemoteOnly);
      TFbHandle<Firebird::IProvider> provider(FClient.Master()->getDispatcher());
      FAttachment.Reset(provider->createDatabase(&status, ConnectionTarget(AServer, APath).c_str(),
                                                 dpb->getBufferLength(&status),
                                                 dpb->getBuffer(&status)));
    } catch (const Firebird::FbException& error) {
      throw fb::FailureFromStatus(FClient, error.getStatus());
    }
  }

  // Another attachment still open (one the server is still ending, say) makes the drop fail;
  // then the attachment is detached and the file goes with its temporary folder.
  ~TImpl() {
    if (!FAttachment) return;
    TFbHandle<Firebird::IStatus> status(FClient.Master()->getStatus());
    Firebird::CheckStatusWrapper wrapper(status.Get());
    FAttachment->dropDatabase(&wrapper);
    if ((wrapper.getState() & Firebird::IStatus::STATE_ERRORS) == 0) {
      FAttachment.Forget();
      return;
    }
    fb::CloseQuietly(FAttachment, FClient.Master(),
                     [](Firebird::IAttachment* AAttachment, Firebird::CheckStatusWrapper* AStatus) {
                       AAttachment->detach(AStatus);
                     });
  }

  void Execute(std::string_view ASql) {
    Firebird::ThrowStatusWrapper status(FStatus.Get());
    TFbHandle<Firebird::ITransaction> transaction;
    try {
      transaction.Reset(FAttachment->startTransaction(&status, 0, nullptr));
      FAttachment->execute(&status, transaction.Get(), static_cast<unsigned>(ASql.size()),
                           ASql.data(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
      transaction->commit(&status);
      transaction.Forget();
    } catch (const Firebird::FbException& error) {
      TFailure failure = fb::FailureFromStatus(FClient, error.getStatus());
      fb::CloseQuietly(
          transaction, FClient.Master(),
          [](Firebird::ITransaction* ATransaction, Firebird::CheckStatusWrapper* AStatus) {
            ATransaction->rollback(AStatus);
          });
      throw TFailure(failure.Message() + "\nStatement: " + std::string(ASql), failure.Kind());
    }
  }

 private:
  const fb::TFbClient& FClient;
  TFbHandle<Firebird::IStatus> FStatus;
  TFbHandle<Firebird::IAttachment> FAttachment;
};

TFbTestDatabase::TFbTestDatabase(std::string APath, const std::vector<std::string>& AStatements)
    : TFbTestDatabase(FbTestServer3(), std::move(APath), AStatements) {}

TFbTestDatabase::TFbTestDatabase(TFbTestServer AServer, std::string APath,
                                 const std::vector<std::string>& AStatements)
    : FServer(std::move(AServer)),
      FPath(std::move(APath)),
      FImpl(std::make_unique<TImpl>(FServer, FPath)) {
  Execute(AStatements);
#ifdef _WIN32
  // The catalogue names a HOST folder's database by joining the folder and HOST.FDB with
  // Windows' separator, which a Linux server does not read: under Wine the folder names the
  // database by the server's path instead, as an administrator does for a server on another
  // machine. A test's own conexao.ini replaces this one.
  const std::filesystem::path file = PathFromUtf8(FPath);
  if (UnderWine() && FServer.Root.empty() &&
      AsciiLower(Utf8FromPath(file.filename())) == "host.fdb") {
    std::ofstream(file.parent_path() / "conexao.ini")
        << "[CONEXAO]\r\nIP_SERVIDOR=" << FServer.Host << "\r\nPORTA=" << FServer.Port
        << "\r\nRETAGUARDA=" << FPath << "\r\n";
  }
#endif
}

TFbTestDatabase::~TFbTestDatabase() = default;

void TFbTestDatabase::Execute(std::string_view ASql) { FImpl->Execute(ASql); }

void TFbTestDatabase::Execute(const std::vector<std::string>& AStatements) {
  for (const std::string& statement : AStatements) Execute(statement);
}

TFbConnectionParams TFbTestDatabase::ConnectionParams() const {
  const TFbCredentials credentials = FbTestCredentials(FServer);
  TFbConnectionParams params;
  params.Database = FPath;
  params.UserName = credentials.UserName;
  params.Password = credentials.Password;
  params.Server = FServer.Host;
  params.Port = FServer.Port;
  return params;
}

}  // namespace vantiso
