// The per-address request limit: each address may make ARateLimit requests; its count starts
// afresh after a pause of more than AWindow (whole seconds, measured from its last accepted
// request). Refusals do not count and do not move the start. An address idle for longer than
// the window holds nothing the next request would use, so such entries are dropped from time to
// time: the table stays bounded by the addresses of the last window. Times are the steady
// clock's. Safe from many threads at once.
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

  TRateLimiter(int ALimit, std::chrono::seconds AWindow, TSteadyClock AClock)
      : FLimit(ALimit), FWindow(AWindow), FClock(std::move(AClock)) {}

  // Counts one request from AAddress (compared exactly, as text).
  TVerdict Admit(const std::string& AAddress);
  // The number of addresses remembered.
  std::size_t Size();

 private:
  using TTime = std::chrono::steady_clock::time_point;

  // What is kept of an address.
  struct TAddressState {
    int32_t Count = 0;  // accepted since its count last started afresh
    TTime LastAccepted;
  };

  // Constant after construction
  const int FLimit;
  const std::chrono::seconds FWindow;
  const TSteadyClock FClock;

  // Whether the count of an address last accepted at ALast starts afresh at ANow.
  bool WindowPassed(TTime ALast, TTime ANow) const;
  // The seconds from ANow until the count of an address last accepted at ALast starts afresh.
  int32_t RetryAfter(TTime ALast, TTime ANow) const;
  // Drops the entries whose window has passed; FLock held.
  void Prune(TTime ANow);

  // Guards the table and the prune state.
  std::mutex FLock;
  // A prune runs once a window has passed since the last one, or sooner when the table reaches
  // twice what the last one left, so that the sweeps cost a constant amount per request.
  std::size_t FPruneAt = kFirstPrune;
  TTime FLastPrune{};
  static constexpr std::size_t kFirstPrune = 4096;
  std::unordered_map<std::string, TAddressState> FAddresses;
};

}  // namespace vantiso
