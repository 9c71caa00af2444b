// TRefusalLog keeps the requests that the rate limit does not count (refused for their Host or
// origin, preflights, and those the limit itself refuses) from growing the log without end: per
// address, the first AWritten of a window are written line by line, the rest only counted, and the
// count of a window that ended with unwritten requests is handed back once, to be written as one
// line. So an address adds at most AWritten + 1 lines a window, however fast it sends. Entries of
// windows that ended are dropped at the next sweep, which runs at most once a window. Safe from
// many threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "service/server_options.h"

namespace vantiso {

class TRefusalLog {
 public:
  TRefusalLog(TClock AClock, int AWritten = 20,
              std::chrono::seconds AWindow = std::chrono::seconds(60))
      : FClock(std::move(AClock)), FWritten(AWritten), FWindow(AWindow) {}

  // Notes one uncounted request of AKey; true when its lines are to be written.
  bool Note(const std::string& AKey);

  // The keys whose window has ended with requests left unwritten, each with their number, once;
  // empty unless a window has passed since the last sweep.
  std::vector<std::pair<std::string, std::int64_t>> Sweep();

 private:
  struct TWindow {
    std::chrono::system_clock::time_point Start;
    std::int64_t Seen = 0;
  };
  bool Ended(const TWindow& AWindow, std::chrono::system_clock::time_point ANow) const;

  // Constant after construction
  const TClock FClock;
  const int FWritten;
  const std::chrono::seconds FWindow;

  std::mutex FLock;  // guards the rest
  std::unordered_map<std::string, TWindow> FWindows;
  std::vector<std::pair<std::string, std::int64_t>> FEnded;  // found by Note, handed out by Sweep
  std::chrono::system_clock::time_point FLastSweep{};
};

}  // namespace vantiso
