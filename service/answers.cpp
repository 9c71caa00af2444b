#include "service/answers.h"

#include "platform/http/http_message.h"
#include "platform/json/json_writer.h"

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

}  // namespace vantiso
