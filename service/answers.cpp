#include "service/answers.h"

#include "platform/failure.h"
#include "platform/http/http_message.h"
#include "platform/json/json_writer.h"
#include "platform/text/text.h"
#include "service/origin_policy.h"

namespace vantiso {
namespace {

void Answer(THttpResponse& AResponse, int AStatus, std::string_view AError, std::string_view AKey,
            std::string_view AValue, std::optional<int32_t> ABlocked = std::nullopt) {
  AResponse.StatusCode = AStatus;
  AResponse.Body.clear();
  TJsonWriter json(AResponse.Body);
  json.BeginObject();
  json.Key("success");
  json.Bool(false);
  json.Key("error");
  json.String(AError);
  json.Key(AKey);
  json.String(AValue);
  if (ABlocked) {
    json.Key("blocked_requests");
    json.Int(*ABlocked);
  }
  json.EndObject();
}

}  // namespace

void AnswerRefusal(THttpResponse& AResponse, int AStatus, std::string_view AError,
                   std::string_view ACode, std::optional<int32_t> ABlocked) {
  Answer(AResponse, AStatus, AError, "error_code", ACode, ABlocked);
}

void AnswerFailure(THttpResponse& AResponse, std::string_view AMessage, std::string_view AKind) {
  Answer(AResponse, 500, AMessage, "error_class", AKind);
}

void ApplyResponseHeaders(const TOriginPolicy& APolicy, const THttpRequest& ARequest,
                          THttpResponse& AResponse) {
  const std::string origin = ARequest.Header("Origin");
  if (!origin.empty() && APolicy.IsAllowed(origin)) {
    AResponse.SetHeader("Access-Control-Allow-Origin", origin);
    AResponse.SetHeader("Vary", "Origin");
    AResponse.SetHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    AResponse.SetHeader("Access-Control-Allow-Headers", "Content-Type");
    AResponse.SetHeader("Access-Control-Max-Age", "600");
    if (AsciiLower(ARequest.Header("Access-Control-Request-Private-Network")) == "true") {
      AResponse.SetHeader("Access-Control-Allow-Private-Network", "true");
    }
  }
  AResponse.SetHeader("X-Content-Type-Options", "nosniff");
  AResponse.SetHeader("X-Frame-Options", "SAMEORIGIN");
  AResponse.ContentType = "application/json";
  AResponse.CharSet = "utf-8";
}

void AnswerListenerError(const TOriginPolicy& APolicy, int AStatus, std::string_view AReason,
                         const THttpRequest& ARequest, THttpResponse& AResponse) {
  ApplyResponseHeaders(APolicy, ARequest, AResponse);
  switch (AStatus) {
    case 413:
      AnswerRefusal(AResponse, AStatus, AReason, "BODY_TOO_LARGE");
      break;
    case 431:
      AnswerRefusal(AResponse, AStatus, AReason, "HEADER_TOO_LARGE");
      break;
    case 400:
      AnswerRefusal(AResponse, AStatus, AReason, "BAD_REQUEST");
      break;
    default:
      AnswerFailure(AResponse, AReason, kKindException);
      AResponse.StatusCode = AStatus;
      break;
  }
}

}  // namespace vantiso
