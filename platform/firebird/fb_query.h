// TFbQuery: one statement run read-only on a TFbConnection, prepared, opened and walked row by
// row; the current row is read in place through its TFbRowView (fb_row.h).
//
// Failures: what Firebird reports is of kind "EIBNativeException", as for the connection
// (fb_connection.h); the layer's own failures (statement time-out, a statement that returns no
// result set, a connection that is not open, parameter values that do not fit the statement's
// markers) are of kind "EDBAccessException". The query runs the text it is given: the rule on
// statement texts (sequences, session context) is CheckStatementText's (fb_sequences.h), which
// its caller applies before opening. The time-out's message contains
// "timeout" and its cause is TFailureCause::TimeOut; a Firebird failure that shows the server
// dropped the attachment has the cause TFailureCause::ConnectionLost (and the connection then reads
// as not connected); a step stopped through the connection's abort check fails with
// TFailureCause::Cancelled.
//
// Threads: one thread at a time, the one that uses its connection (see fb_connection.h).
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/firebird/fb_params.h"
#include "platform/firebird/fb_row.h"

namespace vantiso {

class TFbConnection;

// A column of an open query as the server describes it: what a reader of the answer is told about
// its type (fb_columns.h).
struct TFbColumnDescription {
  unsigned Type = 0;  // the message's type code without its null flag; a later server's type as the
                      // session binds it (see fb_session.h)
  int SubType = 0;
  int Scale = 0;
  unsigned Length = 0;  // bytes
  unsigned CharSet = 0;
  bool Nullable = true;
  // The table, view or selectable procedure and its column the value comes from, in UTF-8;
  // empty for an expression.
  std::string Relation;
  std::string Field;
};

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
  // connection's character set. It sends no input message: a statement with "?" markers fails
  // with the server's own message.
  void Open(std::string_view ASql);
  // As Open(ASql), with AParams bound in order to the statement's "?" markers as the server counts
  // them (a "?" inside a literal or a comment is none), through the statement's input message:
  // the values never become statement text, and the guards judge the text alone. Each value goes
  // as text in the connection's character set and the server converts it to its marker's type;
  // a text naming an instant goes to a DATE, TIME or TIMESTAMP marker as this machine's local
  // date and time at that instant (fb_input_message.h).
  // Throws TFailure of kind "EDBAccessException" when the count of values is not the count of
  // markers, when a value is longer than 32765 bytes in the connection's character set, and when
  // the server cannot convert a value: "Parameter N: " (N from 1) and the server's message. The
  // server does not say which value it could not convert, so each is then tried alone in a
  // statement of its own; a value whose marker is a BLOB, or of a type this client's headers do
  // not name, is not tried, and when no value fails alone the server's failure stands as it came.
  void Open(std::string_view ASql, std::span<const TFbParam> AParams);
  bool Eof() const;
  // Fetches the next row (the wire protocol brings rows in blocks), within the same time-out;
  // may throw. A fetch that ignores the cancel is ended by closing the attachment, after
  // which the connection reads as not connected.
  void Next();

  int FieldCount() const;
  // Column alias as the server describes it, in UTF-8; a name that repeats an earlier one
  // (compared without regard to ASCII case) gets "_N" with the smallest free N from 1.
  const std::string& FieldName(int AIndex) const;
  // Field AIndex as the server described it when the statement was prepared (no call to the
  // server). Throws TFailure of kind "EDBAccessException" for an index out of range.
  TFbColumnDescription ColumnDescription(int AIndex) const;

  // The bytes of a field of the current row that the row view cannot read in place. Memo,
  // Binary: the BLOB's bytes, read now (under the time-out, as Next) and kept until the same
  // field is read again. Other: a text form, "(ARRAY)" or "(UNSUPPORTED)". Text, Octets: the bytes
  // in the row buffer, as TFbRowView::Bytes gives them, valid until Next. Throws TFailure of kind
  // "EDBAccessException" for a field index out of range or a field of any other kind.
  // A BLOB longer than AMaxBytes is not read to its end: a TFailure of cause TooLarge instead.
  std::string_view FieldBytes(
      int AIndex, std::size_t AMaxBytes = std::numeric_limits<std::size_t>::max()) const;
  // Memo, Binary: hands the BLOB's bytes to ASegment a segment (at most 32 KiB) at a time, as they
  // arrive, under the time-out as Next, and keeps none of them. A failure ASegment throws stops
  // the reading and passes on unchanged; the query stays on its row. Throws as FieldBytes for a
  // field index out of range or a field of any other kind.
  void ReadBlob(int AIndex, const std::function<void(std::string_view)>& ASegment) const;
  // The current row read in place; taken once after Open, valid until the next Open.
  TFbRowView RowView() const;

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The version of the server that AConnection (connected) is attached to, e.g. "4.0.5". Throws
// TFailure.
std::string ServerVersion(TFbConnection& AConnection);

// The server and what the session asked of it, for a person: "Firebird 3.0.11", or for a server
// that applies the session's binding (Firebird 4 and later) "Firebird 4.0.5 (INT128 TO DOUBLE
// PRECISION; ...; fuso -03:00)" with the session's time zone as the server took it. Throws
// TFailure.
std::string SessionDescription(TFbConnection& AConnection);

}  // namespace vantiso
