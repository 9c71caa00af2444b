// TFailure is the one failure type of the system: a message, the name of its kind and a cause.
// The kind name travels to clients in "error_class", so it is data, not a C++ type; the cause is
// for the code that decides what to do about a failure (answer 504, report a taken port,
// reconnect), so that nothing has to search a message's words. Immutable after construction;
// safe to read from any thread.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace vantiso {

// Kind names that more than one subsystem uses.
inline constexpr const char* kKindException = "Exception";          // the program's own
inline constexpr const char* kKindJson = "EJSONException";          // JSON value conversion
inline constexpr const char* kKindEncoding = "EEncodingError";      // body is not UTF-8
inline constexpr const char* kKindFirebird = "EIBNativeException";  // reported by Firebird
inline constexpr const char* kKindDbAccess = "EDBAccessException";  // the access layer's own
inline constexpr const char* kKindSocket = "ESocketError";          // the HTTP listener's

// Why a failure happened, where the code that raises it knows; Other for everything else.
enum class TFailureCause {
  Other,
  TimeOut,          // a statement ran past its time limit and was cancelled
  TimeOutOpening,   // the same while it was being opened: answered as a failure, not as a 504
  Bind,             // the listener could not bind its port
  ConnectionLost,   // the server dropped an attachment (network error, shutdown)
  TooLarge,         // a value or an answer grew past the size it may have
  Cancelled,        // stopped on request before it ended (the client left)
  Stopping,         // given up because the service stops
  BadRequest,       // the request itself cannot be used (its body, its JSON, its members)
  BadParams,        // a value of the request's "params" does not fit its statement
  Refused,          // the access layer does not run the statement as written: it would leave a
                    // trace (a sequence advanced, a session variable set)
  UnknownDatabase,  // the request names a database the catalogue does not hold
  Unavailable,      // the database server cannot be reached, or does not serve the database
  Login,            // the database server refused the service's user name or password
  Permission,       // the database user lacks a right the statement needs
  Busy,             // the service has no room for the answer now; the same request may be retried
};

class TFailure : public std::runtime_error {
 public:
  explicit TFailure(const std::string& AMessage, std::string AKind = kKindException,
                    TFailureCause ACause = TFailureCause::Other)
      : std::runtime_error(AMessage), FMessage(AMessage), FKind(std::move(AKind)), FCause(ACause) {}

  const std::string& Kind() const noexcept { return FKind; }
  TFailureCause Cause() const noexcept { return FCause; }
  // The whole message; what() ends at its first NUL character, if it has one.
  const std::string& Message() const noexcept { return FMessage; }

  // What the database server said about a failure it reported: its SQLSTATE (five characters,
  // empty when it gave none) and its first error code (0 when none).
  const std::string& SqlState() const noexcept { return FSqlState; }
  long long GdsCode() const noexcept { return FGdsCode; }
  TFailure& WithServerReport(std::string ASqlState, long long AGdsCode) {
    FSqlState = std::move(ASqlState);
    FGdsCode = AGdsCode;
    return *this;
  }

  // The length of the limit that ended the work (a time-out's); zero when none was given.
  std::chrono::milliseconds Limit() const noexcept { return FLimit; }
  TFailure& WithLimit(std::chrono::milliseconds ALimit) {
    FLimit = ALimit;
    return *this;
  }

 private:
  std::string FMessage;
  std::string FKind;
  TFailureCause FCause;
  std::string FSqlState;
  long long FGdsCode = 0;
  std::chrono::milliseconds FLimit{0};
};

// A failure's whole message: TFailure's own, any other exception's what().
inline std::string FailureMessage(const std::exception& AError) {
  const auto* failure = dynamic_cast<const TFailure*>(&AError);
  return failure != nullptr ? failure->Message() : std::string(AError.what());
}

}  // namespace vantiso
