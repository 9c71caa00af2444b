/*
 * Turns the JSON "params" array into bindable values, and strips those same values from failure
 * messages before they are logged. FailureForLog is the entry for logging: it goes through
 * WithoutValues, which ends in WithoutQuotedValues, and then cuts the length. The functions share
 * no state.
 */
#include "service/query_params.h"

#include <algorithm>
#include <string_view>

#include "platform/failure.h"
#include "platform/text/text.h"
#include "service/service_log.h"

namespace vantiso {

TQueryParams ParamsOfRequest(const TJsonObject& ARequest) {
  const TJsonMember* member = ARequest.Find("params");
  if (member == nullptr || member->Kind == TJsonKind::Null) return std::nullopt;
  if (member->Kind != TJsonKind::Array) {
    throw TFailure("Campo \"params\" deve ser uma lista (array JSON) de valores", kKindException,
                   TFailureCause::BadParams);
  }
  std::vector<TFbParam> params;
  params.reserve(member->Elements.size());
  for (const TJsonValue& value : member->Elements) {
    switch (value.Kind) {
      case TJsonKind::Null:
        params.push_back(TFbParam::Null());
        break;
      case TJsonKind::False:
      case TJsonKind::True:
        params.push_back(TFbParam::Boolean(value.Kind == TJsonKind::True));
        break;
      case TJsonKind::Number:
        params.push_back(TFbParam::Number(value.Text));
        break;
      case TJsonKind::String:
        params.push_back(TFbParam::String(value.Text));
        break;
      case TJsonKind::Object:
      case TJsonKind::Array:
        // Each accepted element adds one entry, so the size plus one is this element's position
        // counted from 1: [1,[2]] reports 2.
        throw TFailure("Parâmetro " + std::to_string(params.size() + 1) +
                           " de \"params\" não é um texto, número, booleano ou null",
                       kKindException, TFailureCause::BadParams);
    }
  }
  return params;
}

std::string WithoutQuotedValues(const std::string& AMessage) {
  std::string out;
  out.reserve(AMessage.size());
  bool quoted = false;
  for (const char c : AMessage) {
    if (c == '"') {
      // An opening quote writes the ellipsis and a closing one only itself; after an unpaired
      // quote the rest of the message is dropped.
      out += quoted ? "\"" : "\"…";
      quoted = !quoted;
    } else if (!quoted) {
      out += c;
    }
  }
  return out;
}

std::string WithoutValues(std::string AMessage, const std::vector<TFbParam>& AParams) {
  // Each value as the message may hold it: as given, and as a Windows-1252 connection carried it
  // (characters it lacks became "?").
  std::vector<std::string> texts;
  for (const TFbParam& param : AParams) {
    // The size is in bytes, so "é1" (three) is searched for. This also keeps out empty texts,
    // which the replacing loop below would match forever.
    if (param.IsNull() || param.Text().size() < kShortestLoggedValueMask) continue;
    texts.push_back(param.Text());
    std::string carried = Win1252ToUtf8(Utf8ToWin1252(param.Text()));
    if (carried != param.Text()) texts.push_back(std::move(carried));
  }
  // Longest first, so that a value inside another is not left half.
  std::sort(texts.begin(), texts.end(),
            [](const std::string& A, const std::string& B) { return A.size() > B.size(); });
  for (const std::string& text : texts) {
    // The search resumes behind the inserted "…", or a value that is itself "…" would be found
    // again endlessly.
    for (std::size_t at = AMessage.find(text); at != std::string::npos;
         at = AMessage.find(text, at + std::string_view("…").size())) {
      AMessage.replace(at, text.size(), "…");
    }
  }
  // Runs last: a quote inside a value would otherwise end the run early and expose its middle.
  return WithoutQuotedValues(AMessage);
}

std::string FailureForLog(const std::string& AMessage, const TQueryParams& AParams) {
  // Cutting first could leave part of a value that no longer matches. An empty list still masks
  // quoted runs.
  return CutForLog(AParams ? WithoutValues(AMessage, *AParams) : AMessage, kLoggedMessageBytes);
}

}  // namespace vantiso
