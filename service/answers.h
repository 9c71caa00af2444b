// The service's two shapes of unsuccessful answer, written into a response: a refusal with its
// fixed error code, and a failure with the failure's kind; and the headers every answer carries.
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantiso {

struct THttpRequest;
struct THttpResponse;
class TOriginPolicy;

// The headers of every answer: the cross-origin ones when the request's Origin is present and
// allowed by APolicy, the two security headers, and the JSON content type.
void ApplyResponseHeaders(const TOriginPolicy& APolicy, const THttpRequest& ARequest,
                          THttpResponse& AResponse);
// The listener's own answers (a request it cannot read, a handler that failed) in the service's
// shape, with the same headers as every other answer, so that a portal page can read them:
// 400, 413 and 431 as refusals with an error code, 500 as a failure of kind "Exception".
void AnswerListenerError(const TOriginPolicy& APolicy, int AStatus, std::string_view AReason,
                         const THttpRequest& ARequest, THttpResponse& AResponse);

// {"success":false,"error":AError,"error_code":ACode} with AStatus, followed by
// "blocked_requests" when ABlocked is given; replaces any body.
void AnswerRefusal(THttpResponse& AResponse, int AStatus, std::string_view AError,
                   std::string_view ACode, std::optional<int32_t> ABlocked = std::nullopt);
// {"success":false,"error":AMessage,"error_class":AKind} with 500; replaces any body.
void AnswerFailure(THttpResponse& AResponse, std::string_view AMessage, std::string_view AKind);

}  // namespace vantiso
