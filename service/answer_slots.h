// TAnswerSlots bounds how many answers of one size class the service holds at once. An answer is
// built whole in memory and then sent at the client's pace; a slow reader keeps it alive for as
// long as it takes. A query whose answer grows past the class's threshold takes one of its slots,
// waiting for one while all are taken, and keeps it until its answer has been sent. Safe from
// many threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace vantiso {

class TAnswerSlots {
 public:
  // ASlots: how many answers of the class may be held at once.
  explicit TAnswerSlots(int ASlots) : FFree(ASlots) {}
  TAnswerSlots(const TAnswerSlots&) = delete;
  TAnswerSlots& operator=(const TAnswerSlots&) = delete;

  // Waits at most AWait for a free slot; empty when none came free. The slot is given back when
  // the last copy of the result goes; the result must not outlive this object.
  std::shared_ptr<const void> Take(std::chrono::milliseconds AWait);

 private:
  void Give();

  std::mutex FLock;
  std::condition_variable FFreed;
  int FFree;  // guarded by FLock
};

}  // namespace vantiso
