#include "service/request_gate.h"

#include <string>

#include "platform/failure.h"
#include "platform/http/http_message.h"
#include "platform/json/json_writer.h"
#include "platform/text/text.h"
#include "service/answers.h"
#include "vantiso/version.h"

namespace vantiso {

void TRequestGate::HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse) {
  const int32_t number = FRequestCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string& address = ARequest.RemoteAddress;
  const std::string origin = ARequest.Header("Origin");

  ApplyResponseHeaders(FOriginPolicy, ARequest, AResponse);

  FLog.Line("Requisição #" + std::to_string(number) + " de " + address + " - " +
            CutForLog(ARequest.Method) + " " + CutForLog(ARequest.Path) +
            " (Origin: " + CutForLog(origin) + ")");

  // Before the origin policy: a rebound page's own requests are same-origin and carry no Origin.
  const std::string host = ARequest.Header("Host");
  if (!FHostPolicy.IsAllowed(host)) {
    FLog.Security("Host não autorizado: " + CutForLog(host), address);
    AnswerRefusal(AResponse, 403, "Host não autorizado", "FORBIDDEN_HOST");
    return;
  }
  if (!FOriginPolicy.IsAllowed(origin)) {
    FLog.Security("Origem não autorizada: " + CutForLog(origin), address);
    AnswerRefusal(AResponse, 403, "Origem não autorizada", "FORBIDDEN_ORIGIN");
    return;
  }
  if (ARequest.Method == "OPTIONS") {
    AResponse.StatusCode = 204;
    AResponse.Body.clear();
    return;
  }
  if (!CheckRateLimit(address)) {
    AnswerRefusal(AResponse, 429, "Muitas requisições. Aguarde um momento.", "RATE_LIMIT_EXCEEDED");
    return;
  }

  try {
    if (ARequest.Method != "POST") {
      AResponse.StatusCode = 200;
      WriteStatusDocument(AResponse.Body);
    } else {
      FQueryRoute.HandleQuery(ARequest, AResponse);
    }
  } catch (const TFailure& e) {
    FLog.RequestFailure(CutForLog(e.Message(), kLoggedMessageBytes), e.Kind());
    AnswerFailure(AResponse, e.Message(), e.Kind());
  } catch (const std::exception& e) {
    FLog.RequestFailure(CutForLog(e.what(), kLoggedMessageBytes), kKindException);
    AnswerFailure(AResponse, e.what(), kKindException);
  }
}

bool TRequestGate::CheckRateLimit(const std::string& AAddress) {
  const TRateLimiter::TVerdict verdict = FRateLimiter.Admit(AAddress);
  if (!verdict.Allowed) {
    FLog.Security(
        "Rate limit excedido - " + std::to_string(verdict.Count) + " requisições em 1 minuto",
        AAddress);
  }
  return verdict.Allowed;
}

void TRequestGate::WriteStatusDocument(std::string& AOut) {
  TJsonWriter json(AOut);
  json.BeginObject();
  json.Key("status");
  json.String("running");
  json.Key("version");
  json.String(kVersion);
  json.Key("mode");
  json.String("READ_ONLY");
  json.Key("request_count");
  json.Int(RequestCount());
  json.Key("blocked_requests");
  json.Int(FLog.BlockedRequests());
  json.Key("databases");
  json.BeginArray();
  for (const auto& [name, config] : FCatalogue) {
    json.BeginObject();
    json.Key("name");
    json.String(name);
    json.Key("path");
    json.String(config.DatabasePath);
    json.Key("server");
    json.String(config.Server);
    json.Key("port");
    json.Int(config.Port);
    json.Key("connected");
    // Never wait for a running query: a database reads as connected when any of its connections
    // is, and so does one whose every connection is running a statement.
    json.Bool(FConnections.TryConnected(name).value_or(true));
    json.EndObject();
  }
  json.EndArray();
  json.Key("allowed_commands");
  json.BeginArray();
  json.String("SELECT");
  json.EndArray();
  json.EndObject();
}

}  // namespace vantiso
