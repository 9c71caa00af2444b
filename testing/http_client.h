// THttpTestClient sends one HTTP request per call over a fresh connection and waits for the whole
// answer: the client side of listener tests and benchmarks. One client per thread; separate
// clients may be used on separate threads at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantiso {

// Orders header names without regard to ASCII letter case, so lookups ignore case.
struct THttpHeaderNameLess {
  bool operator()(std::string_view A, std::string_view B) const;
  using is_transparent = void;
};

struct THttpTestResponse {
  long StatusCode = 0;
  // The status line's reason phrase ("OK", "No Content").
  std::string Reason;
  // Every header line of the final answer, values without surrounding white space.
  std::multimap<std::string, std::string, THttpHeaderNameLess> Headers;
  std::string Body;

  // Value of the first header of that name; empty when absent.
  std::string Header(std::string_view AName) const;
  bool HasHeader(std::string_view AName) const;
};

using THttpTestHeaders = std::vector<std::pair<std::string, std::string>>;

class THttpTestClient {
 public:
  // Default: 10 s for the whole exchange.
  explicit THttpTestClient(std::chrono::milliseconds ATimeout = std::chrono::seconds(10));
  ~THttpTestClient();
  THttpTestClient(const THttpTestClient&) = delete;
  THttpTestClient& operator=(const THttpTestClient&) = delete;

  void SetTimeout(std::chrono::milliseconds ATimeout);

  // Sends AMethod (any token; "HEAD" asks for headers only) to AUrl, e.g. "http://127.0.0.1:8080/"
  // or "http://[::1]:8080/x?y=1". The headers go out as given, and no Content-Type is added that
  // the caller did not give. A non-empty ABody is sent with a Content-Length. ASourceAddress, when
  // not empty, is the local address to connect from (e.g. "127.0.0.2"). Throws TFailure when no
  // answer arrives (refused, timed out, reset).
  THttpTestResponse Send(std::string_view AMethod, const std::string& AUrl,
                         const THttpTestHeaders& AHeaders = {}, std::string_view ABody = {},
                         const std::string& ASourceAddress = {});

  THttpTestResponse Get(const std::string& AUrl) { return Send("GET", AUrl); }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
