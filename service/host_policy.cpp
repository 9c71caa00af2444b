#include "service/host_policy.h"

#include <algorithm>

#include "platform/text/text.h"

namespace vantiso {
namespace {

bool IsPort(std::string_view AText) {
  return !AText.empty() && AText.size() <= 5 &&
         std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The literals inet_pton takes, read here so that every system agrees: four decimal parts of at
// most 255 without leading zeros ("127.1" and "010.0.0.1" are names, not addresses).
bool IsIpv4(std::string_view AText) {
  int parts = 0;
  while (true) {
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < AText.size() && AText[digits] >= '0' && AText[digits] <= '9') {
      value = value * 10 + static_cast<unsigned>(AText[digits] - '0');
      if (++digits > 3 || value > 255 || (digits == 2 && AText[0] == '0')) return false;
    }
    if (digits == 0 || ++parts > 4) return false;
    AText.remove_prefix(digits);
    if (AText.empty()) return parts == 4;
    if (AText.front() != '.') return false;
    AText.remove_prefix(1);
  }
}

// Eight groups of one to four hex digits, one "::" standing for at least one zero group, and the
// last two groups possibly written as IPv4. No zone ("%eth0"), as inet_pton.
bool IsIpv6(std::string_view AText) {
  const auto isHex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  int groups = 0;
  bool compressed = false;
  if (AText.starts_with("::")) {
    compressed = true;
    AText.remove_prefix(2);
  } else if (AText.starts_with(":")) {
    return false;
  }
  while (!AText.empty()) {
    std::size_t digits = 0;
    while (digits < AText.size() && isHex(AText[digits])) ++digits;
    if (digits < AText.size() && AText[digits] == '.') {
      if (groups > 6 || !IsIpv4(AText)) return false;
      groups += 2;
      break;
    }
    if (digits == 0 || digits > 4 || ++groups > 8) return false;
    AText.remove_prefix(digits);
    if (AText.empty()) break;
    if (AText.front() != ':') return false;
    AText.remove_prefix(1);
    if (AText.starts_with(":")) {
      if (compressed) return false;
      compressed = true;
      AText.remove_prefix(1);
    } else if (AText.empty()) {
      return false;
    }
  }
  return compressed ? groups < 8 : groups == 8;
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
    return IsIpv6(name.substr(1, close - 1));
  }
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) {
    if (!IsPort(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  if (IsIpv4(name)) return true;
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  return std::find(FNames.begin(), FNames.end(), name) != FNames.end();
}

}  // namespace vantiso
