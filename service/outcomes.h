// Every way a request can end other than with its rows, and how each is answered: one table of
// status, error code and fixed message, so that what a failure means is decided in one place.
// The layers below say what happened (a TFailure's cause and kind); OutcomeOf turns that into an
// outcome once, and the answers are written from the table. Stateless; safe from any thread.
//
// The codes are part of the service's interface: portal pages act on them (docs/portal.md lists
// them with what a page should do). A code, once published, keeps its meaning.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/failure.h"

namespace vantiso {

struct THttpResponse;

enum class TOutcome {
  // Refusals: fixed answers, "error_code" after "error".
  ForbiddenHost,     // the Host header names no address of this machine
  ForbiddenOrigin,   // the page's origin is not allowed
  RateLimited,       // the address made too many requests
  ForbiddenCommand,  // the statement is not a single read-only SELECT
  QueryTimeout,      // the statement ran past its time limit (message: TimeoutAnswerMessage)
  BodyTooLarge,      // the listener's own refusals
  HeaderTooLarge,
  MalformedRequest,
  // Failures: the failure's own message and kind, then "error_code".
  BadRequest,           // the body, its JSON or its "sql"/"database" members cannot be used
  InvalidParams,        // a value of "params" does not fit the statement
  UnknownDatabase,      // "database" names no configured database
  DatabaseUnavailable,  // the database server cannot be reached or does not serve the database
  LoginFailed,          // the database server refused the service's user or password
  PermissionDenied,     // the database user lacks a right the statement needs
  SqlError,             // the database server refused or failed the statement
  TimeoutOpening,       // the time limit passed while the statement was being opened
  AnswerTooLarge,       // the answer grew past LIMITE_RESPOSTA_MB
  ServiceBusy,          // no room for the answer now; the same request may be sent again
  ServiceStopping,      // the service stops
  Cancelled,            // the client left (nobody reads this answer)
  InternalError,        // anything else
};

struct TOutcomeAnswer {
  int Status;
  std::string_view Code;
  // The fixed message of a refusal; empty for a failure, which is answered with its own.
  std::string_view Error;
};

// The table's row for AOutcome.
const TOutcomeAnswer& AnswerOf(TOutcome AOutcome);

// The outcome of a request that ended with AFailure.
TOutcome OutcomeOf(const TFailure& AFailure);

// {"success":false,"error":…,"error_code":…} with the outcome's status and fixed message;
// "blocked_requests" follows when ABlocked is given, and "reason" when AReason is not empty.
// Replaces any body.
void AnswerRefusal(THttpResponse& AResponse, TOutcome AOutcome,
                   std::optional<int32_t> ABlocked = std::nullopt, std::string_view AReason = {});

// A refusal whose message is not the table's: the HTTP listener's own (BodyTooLarge,
// HeaderTooLarge, MalformedRequest), or a time-out's, which names its limit.
void AnswerRefusalSaying(THttpResponse& AResponse, TOutcome AOutcome, std::string_view AMessage);

// The texts of a time-out, each naming the limit that fired (ALimit: "30 segundos",
// "0,3 segundos"): the 504's message, its log line, and the failure of a statement that ran out
// of time while it was being opened.
std::string TimeoutAnswerMessage(std::chrono::milliseconds ALimit);
std::string TimeoutLogLine(std::chrono::milliseconds ALimit);
std::string TimeoutOpeningMessage(std::chrono::milliseconds ALimit);

// {"success":false,"error":message,"error_class":kind,"error_code":…}, then "sqlstate" and
// "gds_code" when the database server reported them; status 500 unless the outcome's row says
// otherwise. Replaces any body.
void AnswerFailure(THttpResponse& AResponse, const TFailure& AFailure);
// The same for a failure that is not a TFailure: kind "Exception", code INTERNAL_ERROR.
void AnswerFailure(THttpResponse& AResponse, std::string_view AMessage);

}  // namespace vantiso
