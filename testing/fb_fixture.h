// Helpers for tests and benchmarks that need a real Firebird server: the servers there are to
// test against, the SYSDBA credentials, whether a server can be reached, a temporary folder the
// server may write to, and a fresh database file built from a list of statements and dropped
// afterwards. Every helper works with the host's Firebird 3 unless given another server.
// Each object belongs to one thread; the free functions are safe from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firebird/fb_connection.h"

namespace vantiso {
namespace testing {
class TTempDir;
}

inline constexpr int kFbTestPort = 3050;
inline constexpr const char* kFbTestHost = "localhost";

// A Firebird server the tests can run against.
struct TFbTestServer {
  std::string Name;  // "Firebird 3", "Firebird 4": in test names and skip reasons
  int Major = 3;     // the engine's major version, for tests of what only newer engines have
  std::string Host = kFbTestHost;
  int Port = kFbTestPort;
  // Where Debian keeps SYSDBA's password (ISC_USER=..., ISC_PASSWORD="..."), read on this machine.
  std::string PasswordFile;
  // <EnvPrefix>_USER and <EnvPrefix>_PASSWORD, when set, are used instead of the file.
  std::string EnvPrefix;
  // The folder the server sees as "/" (no trailing "/"); empty when it sees this machine's files.
  // Its databases then live under <Root>/tmp, named to the server by their path inside Root.
  std::string Root;
  std::string StartHint;  // how to get the server going, for the skip reason
};

// The host's Firebird 3 (port 3050, password in /etc/firebird/3.0/SYSDBA.password, overridden by
// VANTISO_FB_USER and VANTISO_FB_PASSWORD): what every helper uses when given no server.
TFbTestServer FbTestServer3();
// The Firebird 4 of scripts/firebird4.sh (port 3051), running in the root $VANTISO_FB4_ROOT
// (default /var/lib/vantiso-test/fb4-root) with its password in that root's
// /etc/firebird/4.0/SYSDBA.password, overridden by VANTISO_FB4_USER and VANTISO_FB4_PASSWORD.
TFbTestServer FbTestServer4();
// Every server a suite runs against, oldest first; each test skips on one that is not up.
std::vector<TFbTestServer> FbTestServers();

struct TFbCredentials {
  std::string UserName;
  std::string Password;
};

// The server's environment variables when set, otherwise SYSDBA (or the file's ISC_USER) with the
// password in its password file. Throws TFailure when neither gives a password.
TFbCredentials FbTestCredentials(const TFbTestServer& AServer = FbTestServer3());

// Empty when the server can be used for tests (client library present, credentials known, port
// open); otherwise why not, for GTEST_SKIP.
std::string FbServerUnavailableReason(const TFbTestServer& AServer = FbTestServer3());

// Statements that create ALL_TYPES, one column of every Firebird 3 type (in this order: ID,
// C_SMALLINT, C_INTEGER, C_BIGINT, C_BIGINT_MIN, C_NUMERIC92, C_NUMERIC184, C_DECIMAL41, C_FLOAT,
// C_DOUBLE, C_BOOLEAN, C_CHAR10, C_CHAR5, C_VARCHAR, C_OCTETS, C_MEMO, C_BINARY, C_DATE, C_TIME,
// C_TIMESTAMP, C_ARRAY), with three rows: ID 1 holds the usual edge values (INTEGER 5, BIGINT
// extremes, NUMERIC(9,2) 5.00, FLOAT 0.1, CHAR(10) 'AB', an all-blank CHAR(5), accented text,
// TIME 14:05:09, a TIMESTAMP with milliseconds), ID 2 NULL in every column, ID 3 range limits.
// C_ARRAY is always NULL (SQL cannot write arrays).
std::vector<std::string> FbAllTypesStatements();

// The statement that creates P_WAIT (FAST, SLOW, MS), which yields FAST rows at once, then SLOW
// more, each after MS milliseconds of work: a statement as long as a test needs, made of steps
// the server cancels promptly. The client library fetches up to 1000 rows at a time, so with more
// fast rows than that the walk has begun, rows written, before the slow ones are made.
std::string FbWaitProcedure();

#ifdef _WIN32
// Whether this Windows program runs under Wine, where the test servers are the Linux ones.
bool UnderWine();
#endif

// A fresh folder the server's own user may write into, removed with everything in it by the
// destructor: under the system's temporary folder (under Wine, the Unix drive's /tmp, which the
// Linux servers see by the same name), or for a server in a root of its own under that root's /tmp
// (given to the root's firebird user when the tests run as root). On Windows its access list lets
// every user in, which Wine turns into the folder's Unix mode.
class TFbTempFolder {
 public:
  explicit TFbTempFolder(const TFbTestServer& AServer = FbTestServer3());
  ~TFbTempFolder();
  TFbTempFolder(const TFbTempFolder&) = delete;
  TFbTempFolder& operator=(const TFbTempFolder&) = delete;

  // On this machine, without a trailing "/": where the test reads and writes files.
  const std::string& Path() const { return FPath; }
  std::string File(std::string_view AName) const { return FPath + "/" + std::string(AName); }
  // Makes the folder ARelative ("ZKR/HOST") in here, with any folder above it, each open to every
  // user like this one, for database files the server creates; returns its path.
  std::string Folder(std::string_view ARelative) const;
  // As the server opens it: what a database path given to the server starts with. The same as
  // Path() unless the server runs in a root of its own.
  const std::string& ServerPath() const { return FServerPath; }
  std::string ServerFile(std::string_view AName) const {
    return FServerPath + "/" + std::string(AName);
  }

 private:
  std::unique_ptr<testing::TTempDir> FFolder;
  std::string FPath;
  std::string FServerPath;
};

// A database file created on a test server (dialect 3, UTF8 by default, 8 KiB pages) and
// filled by statements, each run in a transaction of its own and committed. The fixture's own
// attachment speaks UTF8, so statements are written in UTF-8. Dropped by the destructor.
class TFbTestDatabase {
 public:
  // On the host's Firebird 3. APath must not exist yet; its folder must be writable by the server
  // (TFbTempFolder).
  explicit TFbTestDatabase(std::string APath, const std::vector<std::string>& AStatements = {});
  // On AServer; APath as the server opens it (TFbTempFolder::ServerFile).
  TFbTestDatabase(TFbTestServer AServer, std::string APath,
                  const std::vector<std::string>& AStatements = {});
  ~TFbTestDatabase();
  TFbTestDatabase(const TFbTestDatabase&) = delete;
  TFbTestDatabase& operator=(const TFbTestDatabase&) = delete;

  // Runs one statement (DDL, DML, EXECUTE BLOCK or a procedure body: no SET TERM needed) in a
  // transaction of its own and commits it. Throws TFailure.
  void Execute(std::string_view ASql);
  void Execute(const std::vector<std::string>& AStatements);

  const std::string& Path() const { return FPath; }  // as the server opens it
  const TFbTestServer& Server() const { return FServer; }
  // Parameters that reach this database through the access layer as the test user.
  TFbConnectionParams ConnectionParams() const;

 private:
  class TImpl;
  TFbTestServer FServer;
  std::string FPath;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
