// The Host policy: which names a request may address the service by. A page of another site
// whose name is made to resolve to this machine (DNS rebinding) sends its own name as Host, so
// only IP literals, "localhost" (and names under it) and this machine's own names pass; a request
// without Host (not sent by a browser) passes too. Constant after construction; safe from any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantiso {

class THostPolicy {
 public:
  // AMachineNames: this machine's host names; an empty name is ignored, and a name with dots
  // also allows its first label.
  explicit THostPolicy(const std::vector<std::string>& AMachineNames);

  // AHost: the Host header's value ("name", "name:port", "192.0.2.1:8080", "[::1]:8080").
  bool IsAllowed(std::string_view AHost) const;

 private:
  std::vector<std::string> FNames;  // lower case
};

}  // namespace vantiso
