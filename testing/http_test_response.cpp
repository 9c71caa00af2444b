// What both test clients share: the answer's header lookups.
#include <algorithm>

#include "platform/text/text.h"
#include "testing/http_client.h"

namespace vantiso {

// Compares lowered copies, so "Content-Length" and "content-length" are equal keys and neither
// sorts before the other.
bool THttpHeaderNameLess::operator()(std::string_view A, std::string_view B) const {
  const std::string LowerA = AsciiLower(A);
  const std::string LowerB = AsciiLower(B);
  return std::lexicographical_compare(LowerA.begin(), LowerA.end(), LowerB.begin(), LowerB.end());
}

// An absent header and one with an empty value both give an empty string; HasHeader tells them
// apart.
std::string THttpTestResponse::Header(std::string_view AName) const {
  auto It = Headers.find(AName);
  return It == Headers.end() ? std::string() : It->second;
}

bool THttpTestResponse::HasHeader(std::string_view AName) const {
  return Headers.find(AName) != Headers.end();
}

}  // namespace vantiso
