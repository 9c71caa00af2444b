// Of Beast only the status table is used here, for reason phrases; the parser, which is heavy to
// compile, stays in http_listener.cpp.
#include "platform/http/http_wire.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>

// After <ostream>: Boost 1.74's string_view, which this header uses, needs std::ostream complete
// but does not include it.
#include <boost/beast/http/status.hpp>

#include "platform/text/text.h"

namespace vantiso {

namespace {

namespace http = boost::beast::http;

using THeaderList = std::vector<std::pair<std::string, std::string>>;

constexpr std::array<std::string_view, 3> kMethodOverrideHeaders = {
    "X-HTTP-Method-Override", "X-HTTP-Method", "X-METHOD-OVERRIDE"};

std::string_view ReasonPhrase(int ACode) {
  http::status status = http::int_to_status(static_cast<unsigned>(ACode));
  if (status == http::status::unknown) return "Unknown";
  auto reason = http::obsolete_reason(status);
  return {reason.data(), reason.size()};
}

void AppendNumber(std::string& AOut, std::uint64_t AValue) {
  std::array<char, 24> digits;
  auto result = std::to_chars(digits.data(), digits.data() + digits.size(), AValue);
  AOut.append(digits.data(), result.ptr);
}

// Names the listener writes itself; a handler's extra header of such a name would contradict them.
bool IsListenerHeader(std::string_view AName) {
  return EqualsIgnoringAsciiCase(AName, "Content-Type") ||
         EqualsIgnoringAsciiCase(AName, "Content-Length") ||
         EqualsIgnoringAsciiCase(AName, "Connection") ||
         EqualsIgnoringAsciiCase(AName, "Transfer-Encoding");
}

// A line break inside a header would let the handler's data start a header of its own.
bool IsSafeHeaderText(std::string_view AText) {
  return AText.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// AContentLength empty: the status forbids a body, so no Content-Length is sent either.
std::string ResponseHead(const THttpResponse& AResponse, int AStatusCode,
                         std::optional<std::size_t> AContentLength) {
  std::string head;
  std::size_t extra = 0;
  for (const auto& [Name, Value] : AResponse.Headers) extra += Name.size() + Value.size() + 4;
  head.reserve(128 + AResponse.ContentType.size() + AResponse.CharSet.size() + extra);
  head += "HTTP/1.1 ";
  AppendNumber(head, static_cast<std::uint64_t>(AStatusCode));
  head += ' ';
  head += ReasonPhrase(AStatusCode);
  head += "\r\n";
  if (!AResponse.ContentType.empty() && IsSafeHeaderText(AResponse.ContentType) &&
      IsSafeHeaderText(AResponse.CharSet)) {
    head += "Content-Type: ";
    head += AResponse.ContentType;
    if (!AResponse.CharSet.empty()) {
      head += "; charset=";
      head += AResponse.CharSet;
    }
    head += "\r\n";
  }
  for (const auto& [Name, Value] : AResponse.Headers) {
    if (Name.empty() || IsListenerHeader(Name) || !IsSafeHeaderText(Name) ||
        !IsSafeHeaderText(Value)) {
      continue;
    }
    head += Name;
    head += ": ";
    head += Value;
    head += "\r\n";
  }
  if (AContentLength) {
    head += "Content-Length: ";
    AppendNumber(head, *AContentLength);
    head += "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

std::string_view TrimmedOws(std::string_view AText) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
  return AText;
}

// A form-urlencoded body counts as form parameters, not as a body: the handler gets none, and the
// query route answers such a POST as one without data.
bool IsFormBody(std::string_view AContentType) {
  std::string_view mediaType = AContentType.substr(0, AContentType.find(';'));
  return EqualsIgnoringAsciiCase(TrimmedOws(mediaType), "application/x-www-form-urlencoded");
}

// The value of the first field of that name, as the parser left it; empty when there is none.
std::string_view FirstValue(const THeaderList& AHeaders, std::string_view AName) {
  for (const auto& [Name, Value] : AHeaders) {
    if (EqualsIgnoringAsciiCase(Name, AName)) return Value;
  }
  return {};
}

}  // namespace

bool WantsContinue(unsigned AVersion, std::string_view AExpect) {
  return AVersion >= 11 && EqualsIgnoringAsciiCase(AExpect, "100-continue");
}

TWireResponse ToWire(const THttpResponse& AResponse, bool AWithoutBody) {
  int code = AResponse.StatusCode;
  if (code < 100 || code > 999) code = 500;
  // These answers never have a body, and a Content-Length on them is not allowed (1xx, 204) or
  // would describe another answer (304).
  if (code < 200 || code == 204 || code == 304) return {ResponseHead(AResponse, code, {}), {}};
  const std::string_view body = AResponse.Body;
  return {ResponseHead(AResponse, code, body.size()), AWithoutBody ? std::string_view() : body};
}

THttpRequest ToRequest(std::string_view AMethod, std::string_view ATarget, THeaderList AHeaders,
                       std::string ABody, std::string ARemoteAddress) {
  THttpRequest request;
  request.RemoteAddress = std::move(ARemoteAddress);
  // Method tokens are case-sensitive: "head" is not HEAD, and the listener answers it with a body.
  request.Method.assign(AMethod);
  if (request.Method == "POST") {
    for (std::string_view name : kMethodOverrideHeaders) {
      std::string_view value = FirstValue(AHeaders, name);
      if (!value.empty()) {
        request.Method = AsciiUpper(value);
        break;
      }
    }
  }
  request.Path.assign(ATarget.substr(0, ATarget.find('?')));
  if (!IsFormBody(FirstValue(AHeaders, "Content-Type"))) {
    request.Body = std::move(ABody);
    request.HasBody = !request.Body.empty();
  }
  request.Headers = std::move(AHeaders);
  return request;
}

}  // namespace vantiso
