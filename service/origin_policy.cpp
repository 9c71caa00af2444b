#include "service/origin_policy.h"

#include <algorithm>
#include <string>

#include "platform/text/text.h"

namespace vantiso {

namespace {

// The host of an http or https origin, lower case: the authority is a host of letters, digits,
// "-" and "." with an optional port of digits, followed by nothing or a lone "/". Empty for
// anything else (user information, a comma, a path, a second origin, a bracketed address): such an
// origin names its host in a way the rules below must not guess at.
std::string_view OriginHost(std::string_view AOrigin) {
  std::string_view rest = AOrigin;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else {
    return {};
  }
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const std::string_view host = rest.substr(0, rest.find(':'));
  const auto hostChar = [](char AChar) {
    return (AChar >= 'a' && AChar <= 'z') || (AChar >= '0' && AChar <= '9') || AChar == '-' ||
           AChar == '.';
  };
  if (host.empty() || !std::all_of(host.begin(), host.end(), hostChar)) return {};
  if (host.size() < rest.size()) {
    const std::string_view port = rest.substr(host.size() + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(),
                     [](char AChar) { return AChar >= '0' && AChar <= '9'; }) ||
        std::stoul(std::string(port)) > 65535) {
      return {};
    }
  }
  return host;
}

}  // namespace

bool TOriginPolicy::IsAllowed(std::string_view AOrigin) const {
  const std::string origin = AsciiLower(TrimControls(AOrigin));
  if (origin.empty()) return true;
  const std::string_view host = OriginHost(origin);
  if (host.empty()) return false;
  if (host == "localhost" || host == "127.0.0.1") return true;
  // An empty domain must match nothing: otherwise a host ending in "." would pass.
  if (FDomain.empty()) return false;
  if (host == FDomain) return true;
  return host.size() > FDomain.size() && host.ends_with(FDomain) &&
         host[host.size() - FDomain.size() - 1] == '.';
}

}  // namespace vantiso
