// TRawHttpClient makes one HTTP exchange per call the way a browser without keep-alive does:
// connect, write the whole request, read until the server closes, close. It adds no parsing while
// the clock runs, so that the client's own cost stays small and equal for every server measured.
// One client per thread; separate clients may run on separate threads at once.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantiso::bench {

// An answer as received. The storage only grows, so that after the first exchanges reading an
// answer costs no allocation and no clearing.
struct TRawAnswer {
  std::string Storage;
  std::size_t Length = 0;

  std::string_view View() const { return std::string_view(Storage).substr(0, Length); }
};

class TRawHttpClient {
 public:
  // AHost is a dotted IPv4 address.
  TRawHttpClient(const std::string& AHost, uint16_t APort);

  // Sends ARequest over a fresh connection from ASourceAddress (a dotted IPv4 address, or empty
  // for the system's choice) and puts everything the server sent into AAnswer. Throws TFailure
  // when the connection cannot be made or breaks.
  void Exchange(std::string_view ARequest, TRawAnswer& AAnswer,
                const std::string& ASourceAddress = {}) const;

 private:
  sockaddr_in FTarget{};
};

// The status code of an answer's status line; 0 when there is none.
int StatusCodeOf(std::string_view AAnswer);
// The part after the header block; empty when there is none.
std::string_view BodyOf(std::string_view AAnswer);

// "POST / HTTP/1.1" with a JSON body, as a page's fetch sends it.
std::string PostRequest(const std::string& AHostHeader, std::string_view ABody);
std::string GetRequest(const std::string& AHostHeader, const std::string& APath);

}  // namespace vantiso::bench
