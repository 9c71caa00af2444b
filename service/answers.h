// The service's two shapes of unsuccessful answer, written into a response: a refusal with its
// fixed error code, and a failure with the failure's kind. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantiso {

struct THttpResponse;

// {"success":false,"error":AError,"error_code":ACode} with AStatus, followed by
// "blocked_requests" when ABlocked is given; replaces any body.
void AnswerRefusal(THttpResponse& AResponse, int AStatus, std::string_view AError,
                   std::string_view ACode, std::optional<int32_t> ABlocked = std::nullopt);
// {"success":false,"error":AMessage,"error_class":AKind} with 500; replaces any body.
void AnswerFailure(THttpResponse& AResponse, std::string_view AMessage, std::string_view AKind);

}  // namespace vantiso
