// TChildProcess runs a program for a test: its standard output and error go to files that can be
// read while it runs, its environment is the test's with some variables changed, and the
// destructor kills and reaps it if it still runs. One thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantiso::testing {

struct TExit {
  bool Signalled = false;  // ended by a signal (Code is then its number)
  int Code = 0;
};

class TChildProcess {
 public:
  // AEnvironment: variables set (or, with an empty value, removed) for the child. Throws
  // std::runtime_error when the program cannot be started.
  TChildProcess(const std::vector<std::string>& AArgs,
                const std::map<std::string, std::string>& AEnvironment = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  void Signal(int ASignal) const;
  // The exit once it ended within ALimit; nothing if it still runs.
  std::optional<TExit> Wait(std::chrono::milliseconds ALimit);
  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far
  // Waits up to ALimit for standard error to contain AText; true when it does.
  bool WaitForError(const std::string& AText, std::chrono::milliseconds ALimit) const;

 private:
  std::string FFolder;
  pid_t FPid = -1;
  std::optional<TExit> FExit;
};

// Runs the program to its end (at most ALimit, then it is killed) and returns its exit with its
// output.
struct TRunResult {
  TExit Exit;
  std::string Output;
  std::string Errors;
};
TRunResult RunProgram(const std::vector<std::string>& AArgs,
                      const std::map<std::string, std::string>& AEnvironment = {},
                      std::chrono::milliseconds ALimit = std::chrono::minutes(2));

}  // namespace vantiso::testing
