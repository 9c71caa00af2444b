// A process's resident memory as Linux reports it in /proc/<pid>/status, and a way to start its
// peak afresh. Free functions; safe from any thread.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "platform/failure.h"

namespace vantiso::bench {

// A line of /proc/<pid>/status such as "VmHWM:    12345 kB", in bytes. APid "self" is this
// process.
inline int64_t ProcessMemory(const std::string& APid, const std::string& AField) {
  std::ifstream status("/proc/" + APid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(AField + ":")) {
      return std::stoll(line.substr(AField.size() + 1)) * 1024;
    }
  }
  throw TFailure("no " + AField + " for process " + APid);
}

// Starts the process's peak resident size (VmHWM) afresh from its current size (Linux 4.0 and
// later).
inline void ResetPeakMemory(const std::string& APid) {
  std::ofstream clear("/proc/" + APid + "/clear_refs");
  clear << "5";
  clear.close();
  if (!clear) throw TFailure("cannot reset the peak memory of process " + APid);
}

inline double Mib(int64_t ABytes) { return static_cast<double>(ABytes) / (1024.0 * 1024.0); }

}  // namespace vantiso::bench
