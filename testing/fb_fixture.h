// Helpers for tests and benchmarks that need a real Firebird server: the SYSDBA credentials,
// whether the local server can be reached, a temporary folder the server may write to, and a
// fresh database file built from a list of statements and dropped afterwards.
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

struct TFbCredentials {
  std::string UserName;
  std::string Password;
};

// VANTISO_FB_USER and VANTISO_FB_PASSWORD when set, otherwise SYSDBA with the password the
// Debian package wrote to /etc/firebird/3.0/SYSDBA.password. Throws TFailure when neither
// gives a password.
TFbCredentials FbTestCredentials();

// Empty when the local server can be used for tests (client library present, port open,
// credentials known); otherwise why not, for GTEST_SKIP.
std::string FbServerUnavailableReason();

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

// A fresh folder under the system's temporary folder that the server's own user may write
// into; removed with everything in it by the destructor.
class TFbTempFolder {
 public:
  TFbTempFolder();
  ~TFbTempFolder();
  TFbTempFolder(const TFbTempFolder&) = delete;
  TFbTempFolder& operator=(const TFbTempFolder&) = delete;

  const std::string& Path() const { return FPath; }  // without a trailing "/"
  std::string File(std::string_view AName) const { return FPath + "/" + std::string(AName); }

 private:
  std::unique_ptr<testing::TTempDir> FFolder;
  std::string FPath;
};

// A database file created on the local server (dialect 3, UTF8 by default, 8 KiB pages) and
// filled by statements, each run in a transaction of its own and committed. The fixture's own
// attachment speaks UTF8, so statements are written in UTF-8. Dropped by the destructor.
class TFbTestDatabase {
 public:
  // APath must not exist yet; its folder must be writable by the server (TFbTempFolder).
  explicit TFbTestDatabase(std::string APath, const std::vector<std::string>& AStatements = {});
  ~TFbTestDatabase();
  TFbTestDatabase(const TFbTestDatabase&) = delete;
  TFbTestDatabase& operator=(const TFbTestDatabase&) = delete;

  // Runs one statement (DDL, DML, EXECUTE BLOCK or a procedure body: no SET TERM needed) in a
  // transaction of its own and commits it. Throws TFailure.
  void Execute(std::string_view ASql);
  void Execute(const std::vector<std::string>& AStatements);

  const std::string& Path() const { return FPath; }
  // Parameters that reach this database through the access layer as the test user.
  TFbConnectionParams ConnectionParams() const;

 private:
  class TImpl;
  std::string FPath;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
