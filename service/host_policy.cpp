#include "service/host_policy.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/text/text.h"

namespace vantiso {
namespace {

bool IsPort(std::string_view AText) {
  return !AText.empty() && AText.size() <= 5 &&
         std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsAddress(int AFamily, std::string_view AText) {
  const std::string text(AText);
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AFamily, text.c_str(), buffer) == 1;
}

}  // namespace

THostPolicy::THostPolicy(const std::vector<std::string>& AMachineNames) {
  for (const std::string& name : AMachineNames) {
    std::string lower = AsciiLower(TrimControls(name));
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    if (lower.empty()) continue;
    const std::size_t dot = lower.find('.');
    if (dot != std::string::npos && dot > 0) FNames.push_back(lower.substr(0, dot));
    FNames.push_back(std::move(lower));
  }
}

bool THostPolicy::IsAllowed(std::string_view AHost) const {
  const std::string host = AsciiLower(TrimControls(AHost));
  if (host.empty()) return true;
  std::string_view name = host;
  if (name.front() == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = name.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1)))) return false;
    return IsAddress(AF_INET6, name.substr(1, close - 1));
  }
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    if (!IsPort(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  if (IsAddress(AF_INET, name)) return true;
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  return std::find(FNames.begin(), FNames.end(), name) != FNames.end();
}

}  // namespace vantiso
