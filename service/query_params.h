// The optional "params" member of a query request: values bound in order to the statement's "?"
// markers, never spliced into its text. Stateless functions; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/firebird/fb_params.h"
#include "platform/json/json_reader.h"

namespace vantiso {

// The values of a request's "params", or none for a request without the member.
using TQueryParams = std::optional<std::vector<TFbParam>>;

// Nothing when the request has no "params" member or it is null: the statement runs as it always
// did, without an input message. Otherwise the array's values (strings, numbers as written,
// booleans, null; an empty array is a statement without markers); throws TFailure for a member
// that is not an array, and for an element that is an object or an array, naming its position.
TQueryParams ParamsOfRequest(const TJsonObject& ARequest);

// AMessage for a log line of a request that carried parameter values: every run in double quotes
// is left out, since the server quotes the value it could not convert ("conversion error from
// string "…""), and values may be personal data. The answer keeps the whole message.
std::string WithoutQuotedValues(const std::string& AMessage);

// Values shorter than this are not looked for in a message (a "1" would cut every number in it);
// the quoted runs still go.
inline constexpr std::size_t kShortestLoggedValueMask = 3;

// AMessage without any text that came from AParams: each value of kShortestLoggedValueMask bytes
// or more is replaced by "…" wherever it stands (quotes, backslashes and line breaks in it
// included), then the quoted runs that are left go as WithoutQuotedValues says.
std::string WithoutValues(std::string AMessage, const std::vector<TFbParam>& AParams);

// A failure's message as a log line of the request shows it: without the values when the request
// carried any (AParams), and cut to kLoggedMessageBytes.
std::string FailureForLog(const std::string& AMessage, const TQueryParams& AParams);

}  // namespace vantiso
