/*
 * Runs a child process with its output captured in files inside a fresh temporary folder. The
 * constructor makes the folder and spawns the program, Wait polls for its end, and the destructor
 * deletes the folder. FExit ties the methods together: it stays empty until Wait has reaped the
 * child, and Signal and the destructor use FPid only while it is empty, since the system may give
 * a reaped pid to another process. RunProgram puts these steps together for a single bounded run.
 */
#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vantiso::testing {
namespace {

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inherited entries named in AChanges are left out first, then the non-empty changes are appended,
// so no changed name appears twice. With A=0 inherited, {A: "1"} gives A=1 and {A: ""} leaves A
// out.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& AChanges) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!AChanges.contains(text.substr(0, text.find('=')))) result.push_back(text);
  }
  for (const auto& [name, value] : AChanges) {
    if (!value.empty()) result.push_back(name + "=" + value);
  }
  return result;
}

// The result points into AStrings, which must stay alive and unchanged while it is used. The
// closing null marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& AStrings) {
  std::vector<char*> pointers;
  for (std::string& text : AStrings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& AArgs,
                             const std::map<std::string, std::string>& AEnvironment) {
  // mkdtemp replaces the X's in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vantiso-child-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FFolder = pattern;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (FFolder + "/out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (FFolder + "/err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts with no signal blocked, whatever the test's threads block.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without this flag the mask set above is ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> args = AArgs;
  std::vector<std::string> environment = ChildEnvironment(AEnvironment);
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  const int error = posix_spawn(&FPid, args.at(0).c_str(), &actions, &attributes,
                                Pointers(args).data(), Pointers(environment).data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // The destructor does not run when the constructor throws, so the folder is removed here.
    std::filesystem::remove_all(FFolder);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
  }
}

TChildProcess::~TChildProcess() {
  if (!FExit) {
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

void TChildProcess::Signal(int ASignal) const {
  if (!FExit) ::kill(FPid, ASignal);
}

// The child is polled before the deadline is checked, so a zero limit still notices one that has
// ended. Later calls return the stored exit.
std::optional<TExit> TChildProcess::Wait(std::chrono::milliseconds ALimit) {
  const auto deadline = std::chrono::steady_clock::now() + ALimit;
  while (!FExit) {
    int status = 0;
    const pid_t done = ::waitpid(FPid, &status, WNOHANG);
    if (done == FPid) {
      // An exit with code 3 gives {false, 3}; death by SIGKILL gives {true, 9}.
      FExit =
          WIFSIGNALED(status) ? TExit{true, WTERMSIG(status)} : TExit{false, WEXITSTATUS(status)};
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return FExit;
}

std::string TChildProcess::Output() const { return ReadFile(FFolder + "/out"); }
std::string TChildProcess::Errors() const { return ReadFile(FFolder + "/err"); }

bool TChildProcess::WaitForError(const std::string& AText, std::chrono::milliseconds ALimit) const {
  const auto deadline = std::chrono::steady_clock::now() + ALimit;
  for (;;) {
    // The whole file is read again each time, so text written in pieces is still found.
    if (Errors().find(AText) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TRunResult RunProgram(const std::vector<std::string>& AArgs,
                      const std::map<std::string, std::string>& AEnvironment,
                      std::chrono::milliseconds ALimit) {
  TChildProcess child(AArgs, AEnvironment);
  std::optional<TExit> exit = child.Wait(ALimit);
  if (!exit) {
    child.Signal(SIGKILL);
    // SIGKILL takes effect asynchronously, so a second wait collects the exit.
    exit = child.Wait(std::chrono::seconds(10));
  }
  // If even that wait runs out, the result is reported as killed. The files are read before
  // child's destructor deletes them.
  return {exit.value_or(TExit{true, SIGKILL}), child.Output(), child.Errors()};
}

}  // namespace vantiso::testing
