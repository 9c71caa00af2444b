// The headers every answer carries, and the listener's own answers in the service's shape.
// Stateless; safe from any thread.
#pragma once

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
// 400, 413 and 431 as refusals with an error code, any other status as a failure of kind
// "Exception" with the code INTERNAL_ERROR.
void AnswerListenerError(const TOriginPolicy& APolicy, int AStatus, std::string_view AReason,
                         const THttpRequest& ARequest, THttpResponse& AResponse);

}  // namespace vantiso
