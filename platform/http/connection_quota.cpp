#include "platform/http/connection_quota.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantiso {

namespace {

using TIpv6 = std::array<std::uint16_t, 8>;

// Appends the groups of one side of an IPv6 text (the part before or after "::"); the last group
// of the address may be a dotted IPv4 address, which makes two. False when the text is no such
// list.
bool ParseGroups(std::string_view AText, bool ALastSide, std::vector<std::uint16_t>& AGroups) {
  if (AText.empty()) return true;
  for (;;) {
    const std::size_t colon = AText.find(':');
    const std::string_view group = AText.substr(0, colon);
    if (colon == std::string_view::npos && ALastSide && group.find('.') != group.npos) {
      std::array<std::uint8_t, 4> bytes{};
      std::string_view rest = group;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t dot = rest.find('.');
        if ((dot == rest.npos) != (i == 3)) return false;
        const std::string_view part = rest.substr(0, dot);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || error != std::errc() ||
            end != part.data() + part.size() || value > 255) {
          return false;
        }
        bytes[i] = static_cast<std::uint8_t>(value);
        if (dot != rest.npos) rest.remove_prefix(dot + 1);
      }
      AGroups.push_back(static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]));
      AGroups.push_back(static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]));
      return true;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(group.data(), group.data() + group.size(), value, 16);
    if (group.empty() || group.size() > 4 || error != std::errc() ||
        end != group.data() + group.size()) {
      return false;
    }
    AGroups.push_back(static_cast<std::uint16_t>(value));
    if (colon == std::string_view::npos) return true;
    AText.remove_prefix(colon + 1);
  }
}

std::optional<TIpv6> ParseIpv6(std::string_view AText) {
  if (const std::size_t zone = AText.find('%'); zone != AText.npos) AText = AText.substr(0, zone);
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  const std::size_t gap = AText.find("::");
  if (gap == AText.npos) {
    if (!ParseGroups(AText, true, head) || head.size() != 8) return std::nullopt;
  } else if (!ParseGroups(AText.substr(0, gap), false, head) ||
             !ParseGroups(AText.substr(gap + 2), true, tail) || head.size() + tail.size() > 7) {
    return std::nullopt;
  }
  TIpv6 address{};
  std::copy(head.begin(), head.end(), address.begin());
  std::copy(tail.begin(), tail.end(), address.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return address;
}

}  // namespace

bool IsLoopbackAddress(std::string_view AAddress) {
  if (AAddress.find(':') == AAddress.npos) return AAddress.starts_with("127.");
  const std::optional<TIpv6> address = ParseIpv6(AAddress);
  if (!address) return false;
  const TIpv6& a = *address;
  const bool zeroHead = std::all_of(a.begin(), a.begin() + 5, [](auto g) { return g == 0; });
  // ::1, or an IPv4 loopback address mapped into IPv6 (::ffff:127.x.y.z).
  return zeroHead &&
         ((a[5] == 0 && a[6] == 0 && a[7] == 1) || (a[5] == 0xffff && a[6] >> 8 == 127));
}

std::string PeerKey(std::string_view AAddress) {
  if (AAddress.find(':') == AAddress.npos) return std::string(AAddress);
  const std::optional<TIpv6> address = ParseIpv6(AAddress);
  if (!address) return std::string(AAddress);
  const TIpv6& a = *address;
  if (std::all_of(a.begin(), a.begin() + 5, [](auto g) { return g == 0; }) && a[5] == 0xffff) {
    // An IPv4 peer seen through an IPv6 socket is that IPv4 address.
    return std::to_string(a[6] >> 8) + "." + std::to_string(a[6] & 0xff) + "." +
           std::to_string(a[7] >> 8) + "." + std::to_string(a[7] & 0xff);
  }
  std::string key;
  for (std::size_t i = 0; i < 4; ++i) {
    std::array<char, 4> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), a[i], 16);
    key.append(digits.data(), end.ptr);
    key += ':';
  }
  return key + ":/64";
}

TConnectionQuota::TTicket::TTicket(TTicket&& AOther) noexcept
    : FQuota(std::exchange(AOther.FQuota, nullptr)),
      FKey(std::move(AOther.FKey)),
      FLoopback(AOther.FLoopback),
      FVerdict(AOther.FVerdict) {}

TConnectionQuota::TTicket& TConnectionQuota::TTicket::operator=(TTicket&& AOther) noexcept {
  if (this != &AOther) {
    Release();
    FQuota = std::exchange(AOther.FQuota, nullptr);
    FKey = std::move(AOther.FKey);
    FLoopback = AOther.FLoopback;
    FVerdict = AOther.FVerdict;
  }
  return *this;
}

TConnectionQuota::TTicket::~TTicket() { Release(); }

void TConnectionQuota::TTicket::Release() {
  if (FQuota) std::exchange(FQuota, nullptr)->Release(FKey, FLoopback);
}

TConnectionQuota::TConnectionQuota(int APerAddress, int ATotal, int ALoopbackShare,
                                   std::function<bool(std::string_view)> AIsLoopback)
    : FPerAddress(std::max(APerAddress, 1)),
      FTotal(std::max(ATotal, 1)),
      FNetworkTotal(FTotal - std::clamp(ALoopbackShare, 0, FTotal)),
      FIsLoopback(AIsLoopback ? std::move(AIsLoopback) : IsLoopbackAddress) {}

TConnectionQuota::TTicket TConnectionQuota::Admit(const std::string& AAddress) {
  const bool loopback = FIsLoopback(AAddress);
  // Loopback peers are counted by their exact address: they are this machine's own programs.
  std::string key = loopback ? AAddress : PeerKey(AAddress);
  std::lock_guard lock(FLock);
  if (FOpen >= FTotal || (!loopback && FOpenFromNetwork >= FNetworkTotal)) {
    return {nullptr, std::move(key), loopback, TVerdict::TotalFull};
  }
  int& open = FOpenPerKey[key];
  if (open >= FPerAddress) return {nullptr, std::move(key), loopback, TVerdict::AddressFull};
  ++open;
  ++FOpen;
  if (!loopback) ++FOpenFromNetwork;
  return {this, std::move(key), loopback, TVerdict::Admitted};
}

int TConnectionQuota::OpenConnections() const {
  std::lock_guard lock(FLock);
  return FOpen;
}

void TConnectionQuota::Release(const std::string& AKey, bool ALoopback) {
  std::lock_guard lock(FLock);
  auto it = FOpenPerKey.find(AKey);
  if (it != FOpenPerKey.end() && --it->second == 0) FOpenPerKey.erase(it);
  --FOpen;
  if (!ALoopback) --FOpenFromNetwork;
}

}  // namespace vantiso
