#include "service/outcomes.h"

#include <cstddef>
#include <iterator>
#include <string>

#include "platform/http/http_message.h"
#include "platform/json/json_writer.h"

namespace vantiso {
namespace {

// In the order of TOutcome.
constexpr TOutcomeAnswer kAnswers[] = {
    {403, "FORBIDDEN_HOST", "Host não autorizado"},
    {403, "FORBIDDEN_ORIGIN", "Origem não autorizada"},
    {429, "RATE_LIMIT_EXCEEDED", "Muitas requisições. Aguarde um momento."},
    {403, "FORBIDDEN_COMMAND", "Apenas consultas SELECT são permitidas"},
    {504, "QUERY_TIMEOUT", ""},
    {413, "BODY_TOO_LARGE", ""},
    {431, "HEADER_TOO_LARGE", ""},
    {400, "BAD_REQUEST", ""},
    {500, "BAD_REQUEST", ""},
    {500, "INVALID_PARAMS", ""},
    {500, "UNKNOWN_DATABASE", ""},
    {500, "DATABASE_UNAVAILABLE", ""},
    {500, "DATABASE_LOGIN_FAILED", ""},
    {500, "PERMISSION_DENIED", ""},
    {500, "SQL_ERROR", ""},
    {500, "QUERY_TIMEOUT", ""},
    {500, "ANSWER_TOO_LARGE", ""},
    {500, "SERVICE_BUSY", ""},
    {500, "SERVICE_STOPPING", ""},
    {500, "CANCELLED", ""},
    {500, "INTERNAL_ERROR", ""},
};
static_assert(std::size(kAnswers) == static_cast<std::size_t>(TOutcome::InternalError) + 1);

// Starts AResponse's body, cleared, as {"success":false,"error":AError.
void BeginUnsuccessful(TJsonWriter& AJson, THttpResponse& AResponse, int AStatus,
                       std::string_view AError) {
  AResponse.StatusCode = AStatus;
  AResponse.Body.clear();
  AJson.BeginObject();
  AJson.Key("success");
  AJson.Bool(false);
  AJson.Key("error");
  AJson.String(AError);
}

// ALimit in whole seconds, or with the fraction that is not zero after a decimal comma.
std::string Seconds(std::chrono::milliseconds ALimit) {
  const long long ms = ALimit.count();
  std::string text = std::to_string(ms / 1000);
  if (long long rest = ms % 1000; rest != 0) {
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += ',';
    text += fraction;
  }
  return text + " segundos";
}

}  // namespace

std::string TimeoutAnswerMessage(std::chrono::milliseconds ALimit) {
  return "Query excedeu o tempo limite de execução (" + Seconds(ALimit) + ")";
}

std::string TimeoutLogLine(std::chrono::milliseconds ALimit) {
  return "Query excedeu o tempo limite de " + Seconds(ALimit);
}

std::string TimeoutOpeningMessage(std::chrono::milliseconds ALimit) {
  return TimeoutLogLine(ALimit) + ". Tente simplificar a consulta.";
}

const TOutcomeAnswer& AnswerOf(TOutcome AOutcome) {
  return kAnswers[static_cast<std::size_t>(AOutcome)];
}

TOutcome OutcomeOf(const TFailure& AFailure) {
  switch (AFailure.Cause()) {
    case TFailureCause::TimeOut:
      return TOutcome::QueryTimeout;
    case TFailureCause::TimeOutOpening:
      return TOutcome::TimeoutOpening;
    case TFailureCause::TooLarge:
      return TOutcome::AnswerTooLarge;
    case TFailureCause::BadRequest:
      return TOutcome::BadRequest;
    case TFailureCause::BadParams:
      return TOutcome::InvalidParams;
    case TFailureCause::UnknownDatabase:
      return TOutcome::UnknownDatabase;
    case TFailureCause::ConnectionLost:
    case TFailureCause::Unavailable:
      return TOutcome::DatabaseUnavailable;
    case TFailureCause::Login:
      return TOutcome::LoginFailed;
    case TFailureCause::Permission:
      return TOutcome::PermissionDenied;
    case TFailureCause::Busy:
      return TOutcome::ServiceBusy;
    case TFailureCause::Stopping:
      return TOutcome::ServiceStopping;
    case TFailureCause::Cancelled:
      return TOutcome::Cancelled;
    case TFailureCause::Refused:
      return TOutcome::SqlError;
    case TFailureCause::Bind:
      return TOutcome::InternalError;
    case TFailureCause::Other:
      break;
  }
  // Whatever else the database server reports is about the statement: a name it does not know,
  // its syntax, a value it cannot convert, a division by zero.
  if (AFailure.Kind() == kKindFirebird) return TOutcome::SqlError;
  return TOutcome::InternalError;
}

void AnswerRefusal(THttpResponse& AResponse, TOutcome AOutcome, std::optional<int32_t> ABlocked,
                   std::string_view AReason) {
  const TOutcomeAnswer& answer = AnswerOf(AOutcome);
  TJsonWriter json(AResponse.Body);
  BeginUnsuccessful(json, AResponse, answer.Status, answer.Error);
  json.Key("error_code");
  json.String(answer.Code);
  if (ABlocked) {
    json.Key("blocked_requests");
    json.Int(*ABlocked);
  }
  if (!AReason.empty()) {
    json.Key("reason");
    json.String(AReason);
  }
  json.EndObject();
}

void AnswerRefusalSaying(THttpResponse& AResponse, TOutcome AOutcome, std::string_view AMessage) {
  const TOutcomeAnswer& answer = AnswerOf(AOutcome);
  TJsonWriter json(AResponse.Body);
  BeginUnsuccessful(json, AResponse, answer.Status, AMessage);
  json.Key("error_code");
  json.String(answer.Code);
  json.EndObject();
}

void AnswerFailure(THttpResponse& AResponse, const TFailure& AFailure) {
  const TOutcomeAnswer& answer = AnswerOf(OutcomeOf(AFailure));
  TJsonWriter json(AResponse.Body);
  BeginUnsuccessful(json, AResponse, answer.Status, AFailure.Message());
  json.Key("error_class");
  json.String(AFailure.Kind());
  json.Key("error_code");
  json.String(answer.Code);
  if (!AFailure.SqlState().empty()) {
    json.Key("sqlstate");
    json.String(AFailure.SqlState());
  }
  if (AFailure.GdsCode() != 0) {
    json.Key("gds_code");
    json.Int(AFailure.GdsCode());
  }
  json.EndObject();
}

void AnswerFailure(THttpResponse& AResponse, std::string_view AMessage) {
  const TOutcomeAnswer& answer = AnswerOf(TOutcome::InternalError);
  TJsonWriter json(AResponse.Body);
  BeginUnsuccessful(json, AResponse, answer.Status, AMessage);
  json.Key("error_class");
  json.String(kKindException);
  json.Key("error_code");
  json.String(answer.Code);
  json.EndObject();
}

}  // namespace vantiso
