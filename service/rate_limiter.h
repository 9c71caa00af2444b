// The per-address request limit: each address may make ARateLimit requests; its count starts
// afresh after a pause of more than AWindow (whole seconds, measured from its last accepted
// request). Refusals do not count and do not move the start. An address idle for longer than
// the window holds nothing the next request would use, so such entries are dropped from time to
// time: the tables stay bounded by the addresses of the last window. Safe from many threads at
// once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "service/server_options.h"

namespace vantiso {

class TRateLimiter {
 public:
  struct TVerdict {
    bool Allowed = true;
    // The address's count with this request (on refusal: the count that passed the limit).
    int32_t Count = 0;
    // On refusal: the whole seconds after which the address's count starts afresh, so that a
    // request sent then is accepted (at least 1).
    int32_t RetryAfterSeconds = 0;
  };

  TRateLimiter(int ALimit, std::chrono::seconds AWindow, TClock AClock)
      : FLimit(ALimit), FWindow(AWindow), FClock(std::move(AClock)) {}

  // Counts one request from AAddress (compared exactly, as text).
  TVerdict Admit(const std::string& AAddress);
  // The number of addresses remembered.
  std::size_t Size();

 private:
  // Constant after construction
  const int FLimit;
  const std::chrono::seconds FWindow;
  const TClock FClock;

  // Whether the count of an address last accepted at ALast starts afresh at ANow.
  bool WindowPassed(std::chrono::system_clock::time_point ALast,
                    std::chrono::system_clock::time_point ANow) const;
  // The seconds from ANow until the count of an address last accepted at ALast starts afresh.
  int32_t RetryAfter(std::chrono::system_clock::time_point ALast,
                     std::chrono::system_clock::time_point ANow) const;
  // Drops the entries whose window has passed; FLock held.
  void Prune(std::chrono::system_clock::time_point ANow);

  // Guards both tables and the prune state.
  std::mutex FLock;
  // A prune runs once a window has passed since the last one, or sooner when the table reaches
  // twice what the last one left, so that the sweeps cost a constant amount per request.
  std::size_t FPruneAt = kFirstPrune;
  std::chrono::system_clock::time_point FLastPrune{};
  static constexpr std::size_t kFirstPrune = 4096;
  std::unordered_map<std::string, int32_t> FRequestsPerIP;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> FLastRequestTime;
};

}  // namespace vantiso
