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
#include <cstring>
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

// Firebird's date (days since 1858-11-17, proleptic Gregorian) and time of day (units of
// 1/10,000 s) into the fields of AOut; the time's fractions of a second are dropped, never
// rounded up into the next second. Plain arithmetic, the same results as the client library's.
void DecodeFbDate(int32_t ADays, TFbDateTime& AOut);
void DecodeFbTime(uint32_t ATime, TFbDateTime& AOut);

// How a field's value lies in the row buffer.
enum class TFbStorage : uint8_t {
  Int16,
  Int32,
  Int64,
  Float,
  Double,
  Boolean,
  Date,
  Time,
  Timestamp,
  FixedText,  // CHAR: Length bytes
  VarText,    // VARCHAR: a 16-bit length, then the bytes
  Blob,       // an identifier: the bytes are read through the query
  Other,
};

struct TFbFieldLayout {
  TFbFieldKind Kind = TFbFieldKind::Other;
  TFbStorage Storage = TFbStorage::Other;
  int Scale = 0;
  unsigned Length = 0;
  unsigned Offset = 0;
  unsigned NullOffset = 0;
};

// The current row of an open query, read in place, for callers that read every field of every
// row (the row encoder): no index checks, no calls through the query's implementation. Each
// accessor requires a field whose storage suits it (the kind says which; Memo, Binary and Other
// are read through TFbQuery::AsBytes). Valid while the query stays open on the same statement;
// it sees each row as Next brings it. Same threads as its query.
class TFbRowView {
 public:
  TFbRowView() = default;
  TFbRowView(const unsigned char* ARow, const TFbFieldLayout* AFields, int ACount)
      : FRow(ARow), FFields(AFields), FCount(ACount) {}

  int FieldCount() const { return FCount; }
  const TFbFieldLayout& Field(int AIndex) const { return FFields[AIndex]; }

  bool IsNull(int AIndex) const { return Load<int16_t>(FFields[AIndex].NullOffset) != 0; }
  // Int16, Int32, Int64, with the scale left out.
  int64_t Integer(int AIndex) const {
    const TFbFieldLayout& field = FFields[AIndex];
    switch (field.Storage) {
      case TFbStorage::Int16:
        return Load<int16_t>(field.Offset);
      case TFbStorage::Int32:
        return Load<int32_t>(field.Offset);
      default:
        return Load<int64_t>(field.Offset);
    }
  }
  // Any of the number storages, scaled.
  double Double(int AIndex) const;
  bool Boolean(int AIndex) const { return FRow[FFields[AIndex].Offset] != 0; }
  // Date, Time, Timestamp.
  TFbDateTime DateTime(int AIndex) const;
  // FixedText, VarText: the bytes in the row buffer; a Text CHAR without its trailing blanks.
  std::string_view Bytes(int AIndex) const {
    const TFbFieldLayout& field = FFields[AIndex];
    const char* data = reinterpret_cast<const char*>(FRow + field.Offset);
    if (field.Storage == TFbStorage::VarText) {
      const auto length = Load<uint16_t>(field.Offset);
      return std::string_view(data + sizeof(uint16_t),
                              length < field.Length ? length : field.Length);
    }
    std::string_view text(data, field.Length);
    if (field.Kind == TFbFieldKind::Text) {
      const std::size_t end = text.find_last_not_of(' ');
      text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
    }
    return text;
  }

 private:
  // The row buffer follows the server's alignment rules, but a copy reads any offset safely.
  template <class T>
  T Load(unsigned AOffset) const {
    T value;
    std::memcpy(&value, FRow + AOffset, sizeof value);
    return value;
  }

  const unsigned char* FRow = nullptr;
  const TFbFieldLayout* FFields = nullptr;
  int FCount = 0;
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
  // The current row read in place; taken once after Open, valid until the next Open.
  TFbRowView RowView() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
