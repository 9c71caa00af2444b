#include "service/origin_policy.h"

#include "platform/text/text.h"

namespace vantiso {

bool TOriginPolicy::IsAllowed(std::string_view AOrigin) const {
  const std::string origin = AsciiLower(TrimControls(AOrigin));
  if (origin.empty()) return true;
  std::string_view host = origin;
  if (host.starts_with("https://")) {
    host.remove_prefix(8);
  } else if (host.starts_with("http://")) {
    host.remove_prefix(7);
  } else {
    return false;
  }
  host = host.substr(0, host.find('/'));
  host = host.substr(0, host.find(':'));
  if (host == "localhost" || host == "127.0.0.1") return true;
  // An empty domain must match nothing: otherwise an empty host, or one ending in ".", would pass.
  if (FDomain.empty()) return false;
  if (host == FDomain) return true;
  return host.size() > FDomain.size() && host.ends_with(FDomain) &&
         host[host.size() - FDomain.size() - 1] == '.';
}

}  // namespace vantiso
