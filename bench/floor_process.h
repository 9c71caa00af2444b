// TFloorProcess runs vantiso-bench-floor as a child process and asks it for one timed statement
// at a time over its standard input and output, so that the floor and the service can be measured
// in turns within one run. Used from one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantiso::bench {

struct TFloorResult {
  double Milliseconds = 0;
  int Rows = 0;
  uint64_t ValueBytes = 0;
};

class TFloorProcess {
 public:
  // Starts AProgram with the database path; the child attaches at once and inherits the
  // environment (ISC_USER, ISC_PASSWORD). Throws TFailure when it cannot be started.
  TFloorProcess(const std::string& AProgram, const std::string& ADatabasePath);
  ~TFloorProcess();  // closes its input, which ends it, and waits for it
  TFloorProcess(const TFloorProcess&) = delete;
  TFloorProcess& operator=(const TFloorProcess&) = delete;

  // Runs ASql (one line) once; throws TFailure when the child fails or has ended.
  TFloorResult Run(const std::string& ASql);

 private:
  pid_t FPid = -1;
  std::FILE* FInput = nullptr;   // the child's standard input
  std::FILE* FOutput = nullptr;  // the child's standard output
};

}  // namespace vantiso::bench
