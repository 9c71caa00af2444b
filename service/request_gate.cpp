#include "service/request_gate.h"

#include <string>

#include "platform/failure.h"
#include "platform/http/connection_quota.h"
#include "platform/http/http_message.h"
#include "platform/json/json_writer.h"
#include "platform/text/text.h"
#include "service/answers.h"
#include "service/outcomes.h"
#include "vantiso/version.h"

namespace vantiso {

void TRequestGate::HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse) {
  const int32_t number = FRequestCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::string& address = ARequest.RemoteAddress;
  const std::string origin = ARequest.Header("Origin");
  const std::string key = PeerKey(address);

  ApplyResponseHeaders(FOriginPolicy, ARequest, AResponse);
  for (const auto& [quiet, count] : FRefusalLog.Sweep()) {
    FLog.Line("[SEGURANÇA] IP " + quiet + " - mais " + std::to_string(count) +
                  " requisições recusadas ou de pré-verificação no último minuto, não registradas",
              true);
  }

  // What the gates make of the request is known before its line is written: one the rate limit
  // does not count writes its lines only within its address's allowance.
  enum class TGate { Host, Origin, Preflight, RateLimited, Passed };
  TGate gate = TGate::Passed;
  TRateLimiter::TVerdict rate;
  // Before the origin policy: a rebound page's own requests are same-origin and carry no Origin.
  const std::string host = ARequest.Header("Host");
  if (!FHostPolicy.IsAllowed(host)) {
    gate = TGate::Host;
  } else if (!FOriginPolicy.IsAllowed(origin)) {
    gate = TGate::Origin;
  } else if (ARequest.Method == "OPTIONS") {
    gate = TGate::Preflight;
  } else if (rate = FRateLimiter.Admit(key); !rate.Allowed) {
    gate = TGate::RateLimited;
  }
  const bool written = gate == TGate::Passed || FRefusalLog.Note(key);
  if (written) {
    FLog.Line("Requisição #" + std::to_string(number) + " de " + address + " - " +
              CutForLog(ARequest.Method) + " " + CutForLog(ARequest.Path) +
              " (Origin: " + CutForLog(origin) + ")");
  }
  // Every refusal counts as blocked, written or not.
  const auto refuse = [&](const std::string& AMessage) {
    if (written) {
      FLog.Security(AMessage, address);
    } else {
      FLog.CountBlocked();
    }
  };
  switch (gate) {
    case TGate::Host:
      refuse("Host não autorizado: " + CutForLog(host));
      AnswerRefusal(AResponse, TOutcome::ForbiddenHost);
      return;
    case TGate::Origin:
      refuse("Origem não autorizada: " + CutForLog(origin));
      AnswerRefusal(AResponse, TOutcome::ForbiddenOrigin);
      return;
    case TGate::Preflight:
      AResponse.StatusCode = 204;
      AResponse.Body.clear();
      return;
    case TGate::RateLimited:
      refuse("Rate limit excedido - " + std::to_string(rate.Count) + " requisições em 1 minuto");
      AnswerRefusal(AResponse, TOutcome::RateLimited);
      // When a request from this address is accepted again (a cross-origin page may read it).
      AResponse.SetHeader("Retry-After", std::to_string(rate.RetryAfterSeconds));
      if (!AResponse.Header("Access-Control-Allow-Origin").empty()) {
        AResponse.SetHeader("Access-Control-Expose-Headers", "Retry-After");
      }
      return;
    case TGate::Passed:
      break;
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
    AnswerFailure(AResponse, e);
  } catch (const std::exception& e) {
    FLog.RequestFailure(CutForLog(e.what(), kLoggedMessageBytes), kKindException);
    AnswerFailure(AResponse, e.what());
  }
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
