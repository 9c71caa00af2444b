// The machine-wide single-instance guard: a Unix socket bound to a name in the abstract
// namespace, which every user of the machine sees and which the kernel frees when the holding
// process ends, however it ends. Owned and used by one thread (the program entry's).
#pragma once

#include <string>
#include <string_view>

#include "platform/os/unique_fd.h"

namespace vantiso {

inline constexpr std::string_view kSingleInstanceName = "Global\\BrivantaVantiso";

class TSingleInstanceGuard {
 public:
  // Tries to take AName at once, without waiting.
  explicit TSingleInstanceGuard(std::string_view AName);
  ~TSingleInstanceGuard() = default;  // releases
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // Another process (or another guard) holds the name: this instance must not run.
  bool AlreadyRunning() const { return FAlreadyRunning; }
  // This guard holds the name. False also when the name could not be tried at all; the program
  // then runs unguarded.
  bool Held() const { return FSocket.Valid(); }
  // Gives the name back; later calls do nothing.
  void Release();

 private:
  TUniqueFd FSocket;
  bool FAlreadyRunning = false;
};

}  // namespace vantiso
