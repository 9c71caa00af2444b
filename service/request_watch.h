// TRequestWatch is the abort check of one request's statement: it tells whether the statement
// must stop (the client left, the service stops, the request passed its ceiling) and keeps the
// first reason it found, so that the failure can say why. Check is asked on the request's own
// thread while it waits for its database and on the connection's watchdog thread while it
// connects and runs; every member is safe from both.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vantiso {

// Why a request's statement is stopped before its end.
enum class TAbortReason { None, ClientGone, Stopping, Ceiling };

// The steady clock in nanoseconds since its epoch, the unit of the stop and ceiling times.
int64_t SteadyNanoseconds();

class TRequestWatch {
 public:
  // AClientGone (may be empty) tells whether the client has left; AStopAt is when the service's
  // Stop cancels running statements (steady-clock nanoseconds). Both must outlive the watch.
  TRequestWatch(const std::function<bool()>& AClientGone, const std::atomic<int64_t>& AStopAt)
      : FClientGone(AClientGone), FStopAt(AStopAt) {}
  TRequestWatch(const TRequestWatch&) = delete;
  TRequestWatch& operator=(const TRequestWatch&) = delete;

  // True once the statement must stop. Asked in this order: the client (once it has left, no
  // answer reaches anyone), the stop, the ceiling.
  bool Check();
  // The ceiling counts from the moment the request holds its database; until then it waits
  // without one.
  void StartCeiling(std::chrono::milliseconds ACeiling);
  TAbortReason Reason() const { return FReason.load(); }

 private:
  const std::function<bool()>& FClientGone;
  const std::atomic<int64_t>& FStopAt;
  std::atomic<int64_t> FCeilingAt{INT64_MAX};
  std::atomic<TAbortReason> FReason{TAbortReason::None};
};

}  // namespace vantiso
