#include "service/answer_slots.h"

namespace vantiso {

std::shared_ptr<const void> TAnswerSlots::Take(std::chrono::milliseconds AWait) {
  std::unique_lock<std::mutex> lock(FLock);
  if (!FFreed.wait_for(lock, AWait, [this] { return FFree > 0; })) return nullptr;
  --FFree;
  // Any non-null pointer serves as the token; its deleter gives the slot back.
  return std::shared_ptr<const void>(static_cast<const void*>(this),
                                     [this](const void*) { Give(); });
}

void TAnswerSlots::Give() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    ++FFree;
  }
  FFreed.notify_one();
}

}  // namespace vantiso
