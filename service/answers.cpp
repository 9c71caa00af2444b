/*
 * Puts the common headers on an answer and turns a listener's status and reason into a complete
 * answer, which gets those headers first and its refusal or failure content second.
 */
#include "service/answers.h"

#include "platform/failure.h"
#include "platform/http/http_message.h"
#include "platform/text/text.h"
#include "service/origin_policy.h"
#include "service/outcomes.h"

namespace vantiso {
void ApplyResponseHeaders(const TOriginPolicy& APolicy, const THttpRequest& ARequest,
                          THttpResponse& AResponse) {
  const std::string origin = ARequest.Header("Origin");
  if (!origin.empty() && APolicy.IsAllowed(origin)) {
    // The allowed origin is echoed rather than a wildcard, so the answer differs by origin; Vary
    // tells caches not to reuse one origin's copy for another.
    AResponse.SetHeader("Access-Control-Allow-Origin", origin);
    AResponse.SetHeader("Vary", "Origin");
    AResponse.SetHeader("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    AResponse.SetHeader("Access-Control-Allow-Headers", "Content-Type");
    // In seconds: a browser may reuse a preflight's result for up to ten minutes.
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
      AnswerRefusalSaying(AResponse, TOutcome::BodyTooLarge, AReason);
      break;
    case 431:
      AnswerRefusalSaying(AResponse, TOutcome::HeaderTooLarge, AReason);
      break;
    case 400:
      AnswerRefusalSaying(AResponse, TOutcome::MalformedRequest, AReason);
      break;
    default:
      AnswerFailure(AResponse, AReason);
      // Set after AnswerFailure, so that the listener's own status, say 503, stands whatever that
      // call put there.
      AResponse.StatusCode = AStatus;
      break;
  }
}

}  // namespace vantiso
