// The per-address request limit: each address may make ARateLimit requests; its count starts
// afresh after a pause of more than AWindow (whole seconds, measured from its last accepted
// request). Refusals do not count and do not move the start. Safe from many threads at once.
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
  };

  TRateLimiter(int ALimit, std::chrono::seconds AWindow, TClock AClock)
      : FLimit(ALimit), FWindow(AWindow), FClock(std::move(AClock)) {}

  // Counts one request from AAddress (compared exactly, as text).
  TVerdict Admit(const std::string& AAddress);

 private:
  // Constant after construction
  const int FLimit;
  const std::chrono::seconds FWindow;
  const TClock FClock;

  // Guards both tables.
  std::mutex FLock;
  std::unordered_map<std::string, int32_t> FRequestsPerIP;
  std::unordered_map<std::string, std::chrono::system_clock::time_point> FLastRequestTime;
};

}  // namespace vantiso
