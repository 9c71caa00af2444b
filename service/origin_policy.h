// The origin policy: which pages may use the service. A request without an Origin (not sent by a
// page's script) passes; otherwise the origin must be http or https on localhost, 127.0.0.1, the
// allowed domain or one of its sub-domains, written as a browser writes an origin: scheme, host
// and an optional port (a trailing "/" is let pass). Constant after construction; safe from any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vantiso {

class TOriginPolicy {
 public:
  // AAllowedDomain: the portal's domain, lower case, without a leading "." (as the settings
  // give it); empty allows local pages only.
  explicit TOriginPolicy(std::string AAllowedDomain) : FDomain(std::move(AAllowedDomain)) {}

  // AOrigin as the request's header carries it (surrounding control characters and blanks
  // ignored, letter case ignored).
  bool IsAllowed(std::string_view AOrigin) const;
  const std::string& Domain() const { return FDomain; }

 private:
  std::string FDomain;
};

}  // namespace vantiso
