// Beast's parser does the reading of the message; this file is the only one that includes it, as
// it is heavy to compile.
#include "platform/http/http_request_parser.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <utility>
#include <vector>

#include "platform/http/http_wire.h"

namespace vantiso {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using TErrorCode = boost::system::error_code;

std::string_view View(beast::string_view AText) { return {AText.data(), AText.size()}; }

int RefusalStatusOf(const TErrorCode& AError) {
  if (AError == http::error::body_limit) return 413;
  if (AError == http::error::header_limit) return 431;
  return 400;
}

}  // namespace

class THttpRequestParser::TImpl {
 public:
  TImpl() {
    FParser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
    FParser.body_limit(kBodyLimit);
    // Parse as far as the bytes at hand go, the body included, instead of stopping after the
    // header: the caller feeds what arrives and only wants to know where the request stands.
    FParser.eager(true);
  }

  TState Feed(std::string_view ABytes) {
    if (FState != TState::NeedMore) {
      FInputRemains = FInputRemains || !ABytes.empty();
      return FState;
    }
    FBuffer.commit(asio::buffer_copy(FBuffer.prepare(ABytes.size()),
                                     asio::const_buffer(ABytes.data(), ABytes.size())));
    for (;;) {
      TErrorCode error;
      const std::size_t used = FParser.put(FBuffer.data(), error);
      FBuffer.consume(used);
      if (error == http::error::need_more || (!error && used == 0 && !FParser.is_done())) break;
      if (error) return Refuse(RefusalStatusOf(error));
      if (FParser.is_done()) {
        FState = TState::Done;
        FInputRemains = FBuffer.size() > 0;
        return FState;
      }
    }
    // The header has its own limit; past it Beast leaves unconsumed only the line it is in the
    // middle of (a chunk size, say), which no well-formed request makes that long.
    if (FBuffer.size() > kHeaderLimit) return Refuse(FParser.is_header_done() ? 400 : 431);
    return FState;
  }

  TState FState = TState::NeedMore;
  int FRefusalStatus = 0;
  bool FInputRemains = false;
  beast::flat_buffer FBuffer;  // received bytes the parser has not consumed yet
  http::request_parser<http::string_body> FParser;

 private:
  TState Refuse(int AStatus) {
    FState = TState::Refused;
    FRefusalStatus = AStatus;
    return FState;
  }
};

THttpRequestParser::THttpRequestParser() : FImpl(std::make_unique<TImpl>()) {}

THttpRequestParser::~THttpRequestParser() = default;

THttpRequestParser::TState THttpRequestParser::Feed(std::string_view ABytes) {
  return FImpl->Feed(ABytes);
}

THttpRequestParser::TState THttpRequestParser::State() const { return FImpl->FState; }

bool THttpRequestParser::AwaitsContinue() const {
  if (FImpl->FState != TState::NeedMore || !FImpl->FParser.is_header_done()) return false;
  const auto& header = FImpl->FParser.get();
  return WantsContinue(header.version(), View(header[http::field::expect]));
}

int THttpRequestParser::RefusalStatus() const { return FImpl->FRefusalStatus; }

bool THttpRequestParser::IsHead() const {
  return FImpl->FState == TState::Done && View(FImpl->FParser.get().method_string()) == "HEAD";
}

bool THttpRequestParser::InputRemains() const { return FImpl->FInputRemains; }

THttpRequest THttpRequestParser::TakeRequest(std::string ARemoteAddress) {
  http::request<http::string_body> message = FImpl->FParser.release();
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& field : message) {
    headers.emplace_back(std::string(View(field.name_string())), std::string(View(field.value())));
  }
  return ToRequest(View(message.method_string()), View(message.target()), std::move(headers),
                   std::move(message.body()), std::move(ARemoteAddress));
}

// A header over the limit is never parsed into fields, and Beast keeps those of a malformed one
// only up to the field it fails at; the lines received still tell who asked (Origin), which the
// refusal's answer needs. Only whole "name: value" lines count.
THttpRequest THttpRequestParser::RefusedRequest(std::string ARemoteAddress) const {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& field : FImpl->FParser.get()) {
    headers.emplace_back(std::string(View(field.name_string())), std::string(View(field.value())));
  }
  if (headers.empty()) {
  } else {
    const auto bytes = FImpl->FBuffer.data();
    std::string_view text(static_cast<const char*>(bytes.data()), bytes.size());
    text.remove_prefix(std::min(text.size(), text.find('\n') + 1));  // the request line
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
         text.remove_prefix(end + 1)) {
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) break;
      const std::size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  return ToRequest({}, {}, std::move(headers), {}, std::move(ARemoteAddress));
}

std::optional<THttpRequest> ParseRequest(std::string_view ABytes, std::string ARemoteAddress) {
  THttpRequestParser parser;
  if (parser.Feed(ABytes) != THttpRequestParser::TState::Done) return std::nullopt;
  return parser.TakeRequest(std::move(ARemoteAddress));
}

}  // namespace vantiso
