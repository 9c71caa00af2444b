/*
 * Two pipes tie the parent to a spawned child: the constructor wires them up and keeps the
 * parent's ends as stdio streams. Each call to Run then writes one line and blocks until four
 * numbers come back, so requests and answers stay in step. The destructor closes the streams
 * before it reaps the child.
 */
#include "bench/floor_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/failure.h"

extern char** environ;

namespace vantiso::bench {
namespace {

struct TPipe {
  std::array<int, 2> Fds{-1, -1};
  TPipe() {
    // Close-on-exec keeps the original descriptors out of the child; with a copy of its own
    // input's write end it would never see end of file. The dup2 copies lose the flag and survive.
    if (::pipe2(Fds.data(), O_CLOEXEC) != 0) {
      throw TFailure(std::string("pipe: ") + std::strerror(errno));
    }
  }
  ~TPipe() {
    for (int fd : Fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  // Leaves -1 behind, so the destructor skips a descriptor that a stream now owns.
  int Take(int AIndex) { return std::exchange(Fds[AIndex], -1); }
};

}  // namespace

TFloorProcess::TFloorProcess(const std::string& AProgram, const std::string& ADatabasePath) {
  TPipe toChild;
  TPipe fromChild;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild.Fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild.Fds[1], STDOUT_FILENO);
  std::string program = AProgram;
  std::string database = ADatabasePath;
  char* argv[] = {program.data(), database.data(), nullptr};
  const int rc = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) throw TFailure("cannot start " + AProgram + ": " + std::strerror(rc));
  FInput = ::fdopen(toChild.Take(1), "w");
  FOutput = ::fdopen(fromChild.Take(0), "r");
}

TFloorProcess::~TFloorProcess() {
  // Must precede waitpid: the child's read loop ends only at end of file.
  if (FInput != nullptr) std::fclose(FInput);
  if (FOutput != nullptr) std::fclose(FOutput);
  if (FPid > 0) {
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

TFloorResult TFloorProcess::Run(const std::string& ASql) {
  if (FInput == nullptr || FOutput == nullptr) throw TFailure("the floor program is not running");
  // ASql must be one non-empty line, since the child skips empty lines without answering.
  std::fprintf(FInput, "%s\n", ASql.c_str());
  // Without the flush the line could stay in the buffer while both sides wait.
  std::fflush(FInput);
  long long nanoseconds = 0;
  unsigned long long bytes = 0;
  unsigned long long checksum = 0;
  TFloorResult result;
  // %lld skips the newline left by the previous answer.
  if (std::fscanf(FOutput, "%lld %d %llu %llu", &nanoseconds, &result.Rows, &bytes, &checksum) !=
      4) {
    throw TFailure("the floor program failed (see its message above)");
  }
  // 2,500,000 ns becomes 2.5 ms.
  result.Milliseconds = static_cast<double>(nanoseconds) / 1e6;
  result.ValueBytes = bytes;
  return result;
}

}  // namespace vantiso::bench
