// A thin access layer over Firebird's OO API. The client library (libfbclient.so.2) is loaded at
// run time on first use, so a machine without it gets an ordinary failure with a message.
//
// Failures: an error reported through a Firebird status vector (by the server, or by the client
// library about the network) is a TFailure of kind "EIBNativeException" carrying Firebird's own
// formatted message; the layer's own failures (missing library, statement time-out, unsupported
// column) are of kind "EDBAccessException". The time-out's message contains "timeout".
//
// Threads: a TFbConnection and the TFbQuery running on it are used by one thread at a time (the
// service serialises them under its database lock); the watchdog that enforces the statement
// limit is the only other thread that touches an attachment, and only to cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

struct TFbConnectionParams {
  std::string Database;  // file path as the server opens it
  std::string UserName;
  std::string Password;
  std::string Server = "localhost";
  int Port = 3050;
  std::string CharacterSet = "WIN1252";
  std::string Protocol = "TCPIP";
};

class TFbConnection {
 public:
  // Builds the object; no server contact yet. ACommandTimeout is the default limit of every
  // statement run on the connection.
  TFbConnection(TFbConnectionParams AParams, std::chrono::milliseconds ACommandTimeout);
  ~TFbConnection();  // disconnects
  TFbConnection(const TFbConnection&) = delete;
  TFbConnection& operator=(const TFbConnection&) = delete;

  const TFbConnectionParams& Params() const;
  std::chrono::milliseconds CommandTimeout() const;

  // Attaches over TCP with the seven parameters; throws TFailure; stays disconnected on failure.
  void Connect();
  // False once disconnected, and also after a failure showed that the server dropped the
  // attachment (network error, shutdown), so that the next use connects again.
  bool Connected() const;
  void Disconnect();

 private:
  friend class TFbQuery;
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// How a column's values are delivered to the encoder.
enum class TFbFieldKind {
  Text,    // CHAR/VARCHAR in Windows-1252 (the connection's); CHAR trailing blanks removed
  Memo,    // BLOB SUB_TYPE TEXT, Windows-1252
  Int32,   // SMALLINT, INTEGER with scale 0
  Int64,   // BIGINT (and NUMERIC stored in it) with scale 0; exact
  Double,  // FLOAT, DOUBLE PRECISION, and any integer type with a scale (NUMERIC/DECIMAL)
  Boolean,
  Date,  // date part only
  Time,  // time part only (date 1899-12-30)
  Timestamp,
  Octets,  // CHAR/VARCHAR CHARACTER SET OCTETS: raw bytes
  Binary,  // BLOB of any other sub-type: raw bytes
  Other,   // arrays and anything else: text form
};

struct TFbDateTime {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
};

// One statement run read-only on a connection: prepared, opened and walked row by row.
class TFbQuery {
 public:
  // AConnection must be connected and outlive the query.
  explicit TFbQuery(TFbConnection& AConnection);
  ~TFbQuery();  // closes the cursor, releases the statement, commits the read-only transaction
  TFbQuery(const TFbQuery&) = delete;
  TFbQuery& operator=(const TFbQuery&) = delete;

  // Starts a read-only, read-committed transaction, prepares and opens the statement text
  // exactly as given and fetches the first row, all within the connection's command time-out;
  // past it the running operation is cancelled and a TFailure whose message contains "timeout"
  // is thrown (the attachment stays usable). ASql is UTF-8; it reaches the server in the
  // connection's character set.
  void Open(std::string_view ASql);
  bool Eof() const;
  // Fetches the next row (the wire protocol brings rows in blocks), within the same time-out;
  // may throw. A fetch that ignores the cancel is ended by closing the attachment, after
  // which the connection reads as not connected.
  void Next();

  int FieldCount() const;
  // Column alias as the server describes it, in UTF-8; a name that repeats an earlier one
  // (compared without regard to ASCII case) gets "_N" with the smallest free N from 1.
  const std::string& FieldName(int AIndex) const;
  TFbFieldKind FieldKind(int AIndex) const;

  // Current row.
  bool IsNull(int AIndex) const;
  int32_t AsInt32(int AIndex) const;
  int64_t AsInt64(int AIndex) const;
  double AsDouble(int AIndex) const;
  bool AsBoolean(int AIndex) const;
  TFbDateTime AsDateTime(int AIndex) const;
  // Text, Octets: the bytes in the row buffer, valid until Next. Memo, Binary: the BLOB's
  // bytes, read now. Other: a text form.
  std::string_view AsBytes(int AIndex) const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
