// The machine-wide single-instance guard. On Windows the named mutex "Global\BrivantaVantiso"
// (created with initial ownership); on Linux a Unix socket bound to that name in the abstract
// namespace. Either way every user of the machine sees it and the system frees it when the
// holding process ends, however it ends (single_instance_windows.cpp, single_instance_posix.cpp).
// Owned and used by one thread (the program entry's).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantiso {

inline constexpr std::string_view kSingleInstanceName = "Global\\BrivantaVantiso";

class TSingleInstanceGuard {
 public:
  // Tries to take AName at once, without waiting.
  explicit TSingleInstanceGuard(std::string_view AName);
  ~TSingleInstanceGuard();  // releases
  TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
  TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

  // Another process (or another guard) holds the name: this instance must not run.
  bool AlreadyRunning() const { return FAlreadyRunning; }
  // This guard holds the name. False also when the name could not be tried at all; the program
  // then runs unguarded.
  bool Held() const;
  // Gives the name back; later calls do nothing.
  void Release();

 private:
  struct THandle;  // the platform's object
  std::unique_ptr<THandle> FHandle;
  bool FAlreadyRunning = false;
};

}  // namespace vantiso
