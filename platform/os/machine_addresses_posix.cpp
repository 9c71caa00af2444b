/*
 * Lists the IPv4 and IPv6 addresses of this machine's interfaces as text, loopback included, and
 * gives an empty list when the system call fails.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "platform/os/system.h"

namespace vantiso {

std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* item = list; item != nullptr; item = item->ifa_next) {
    // An interface may have no address, and the family is read through this pointer.
    if (item->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (item->ifa_addr->sa_family == AF_INET) {
      address = &reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr;
    } else if (item->ifa_addr->sa_family == AF_INET6) {
      address = &reinterpret_cast<const sockaddr_in6*>(item->ifa_addr)->sin6_addr;
    }
    // Other address families leave the pointer null and are skipped.
    if (address != nullptr && inet_ntop(item->ifa_addr->sa_family, address, text, sizeof text)) {
      addresses.emplace_back(text);
    }
  }
  // The strings are copies, so the list can go.
  freeifaddrs(list);
  return addresses;
}

}  // namespace vantiso
