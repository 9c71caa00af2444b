// TUniqueFd owns one POSIX file descriptor (on Windows a C runtime descriptor, whose close
// <unistd.h> declares too) and closes it when destroyed. Move-only; one thread at a time, like the
// descriptor it holds.
#pragma once

#include <unistd.h>

#include <utility>

namespace vantiso {

class TUniqueFd {
 public:
  TUniqueFd() = default;
  explicit TUniqueFd(int AFd) : FFd(AFd) {}
  TUniqueFd(TUniqueFd&& AOther) noexcept : FFd(std::exchange(AOther.FFd, -1)) {}
  TUniqueFd& operator=(TUniqueFd&& AOther) noexcept {
    if (this != &AOther) Reset(std::exchange(AOther.FFd, -1));
    return *this;
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  ~TUniqueFd() { Reset(); }

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  explicit operator bool() const { return Valid(); }
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int AFd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = AFd;
  }

 private:
  int FFd = -1;
};

}  // namespace vantiso
