/*
 * Looks up and sets HTTP headers by name with one linear search that ignores ASCII case, so the
 * first of several duplicates wins.
 */
#include "platform/http/http_message.h"

#include <algorithm>

#include "platform/text/text.h"

namespace vantiso {

namespace {

// A template so that the const getters get a read-only iterator and SetHeader one it can write
// through.
template <typename THeaders>
auto FindHeader(THeaders& AHeaders, std::string_view AName) {
  return std::find_if(AHeaders.begin(), AHeaders.end(), [AName](const auto& AHeader) {
    return EqualsIgnoringAsciiCase(AHeader.first, AName);
  });
}

}  // namespace

std::string THttpRequest::Header(std::string_view AName) const {
  auto it = FindHeader(Headers, AName);
  return it == Headers.end() ? std::string() : std::string(TrimControls(it->second));
}

void THttpResponse::SetHeader(std::string_view AName, std::string_view AValue) {
  auto it = FindHeader(Headers, AName);
  if (it == Headers.end()) {
    Headers.emplace_back(std::string(AName), std::string(AValue));
    return;
  }
  // Keeps the entry's position and its name as first spelled: setting "x-id" over "X-Id" changes
  // only the value.
  it->second.assign(AValue);
  // Only one value may remain for the name, so later duplicates added by hand go too.
  Headers.erase(std::remove_if(std::next(it), Headers.end(),
                               [AName](const auto& AHeader) {
                                 return EqualsIgnoringAsciiCase(AHeader.first, AName);
                               }),
                Headers.end());
}

std::string THttpResponse::Header(std::string_view AName) const {
  auto it = FindHeader(Headers, AName);
  // Returned as stored, untrimmed, unlike the request's getter; absent and empty look the same.
  return it == Headers.end() ? std::string() : it->second;
}

}  // namespace vantiso
