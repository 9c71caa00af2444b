// TRequestGate is the request handler: every HTTP request, whatever its method, passes through
// HandleRequest on its connection's thread. The order of the gates matters: the request is
// counted before anything can refuse it and its line is the first it writes, the Host and origin
// policies run before preflight so that a foreign page learns nothing, and preflight answers
// before the rate limit so that a browser's OPTIONS never uses up an address's allowance. The
// rate limit counts per address, an IPv6 address by its /64 (PeerKey), as the listener's
// connection quota does. Requests the rate limit does not count (refused, or preflights) write
// their lines within a per-address allowance (TRefusalLog), so that no address can grow the log
// without end; each refusal is counted as blocked all the same. A request past every gate gets
// the status document, a POST the query route's answer; a failure of either is answered by the
// one failure envelope. Safe from many threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "catalogue/catalogue.h"
#include "pool/connection_cache.h"
#include "service/host_policy.h"
#include "service/origin_policy.h"
#include "service/query_route.h"
#include "service/rate_limiter.h"
#include "service/refusal_log.h"
#include "service/service_log.h"

namespace vantiso {

struct THttpRequest;
struct THttpResponse;

class TRequestGate {
 public:
  // Everything referred to must outlive the gate. ACatalogue and AConnections give the status
  // document its databases.
  TRequestGate(const TOriginPolicy& AOriginPolicy, const THostPolicy& AHostPolicy,
               TRateLimiter& ARateLimiter, const TCatalogue& ACatalogue,
               TConnectionCache& AConnections, TQueryRoute& AQueryRoute, TServiceLog& ALog,
               TClock AClock)
      : FRefusalLog(std::move(AClock)),
        FOriginPolicy(AOriginPolicy),
        FHostPolicy(AHostPolicy),
        FRateLimiter(ARateLimiter),
        FCatalogue(ACatalogue),
        FConnections(AConnections),
        FQueryRoute(AQueryRoute),
        FLog(ALog) {}
  TRequestGate(const TRequestGate&) = delete;
  TRequestGate& operator=(const TRequestGate&) = delete;

  void HandleRequest(const THttpRequest& ARequest, THttpResponse& AResponse);
  // Every request handed to HandleRequest, refused ones included.
  int32_t RequestCount() const { return FRequestCount.load(std::memory_order_relaxed); }

 private:
  void WriteStatusDocument(std::string& AOut);

  TRefusalLog FRefusalLog;  // guards itself

  // Constant after construction; the parts guard themselves.
  const TOriginPolicy& FOriginPolicy;
  const THostPolicy& FHostPolicy;
  TRateLimiter& FRateLimiter;
  const TCatalogue& FCatalogue;
  TConnectionCache& FConnections;
  TQueryRoute& FQueryRoute;
  TServiceLog& FLog;

  std::atomic<int32_t> FRequestCount{0};
};

}  // namespace vantiso
