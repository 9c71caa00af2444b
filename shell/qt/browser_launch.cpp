#include "shell/qt/browser_launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vantiso {

bool AbrirNoNavegador(const std::string& AAddress, const std::string& AOpener) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Everything above standard error goes, whatever its close-on-exec flag says.
  const bool closing = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  // A shell that starts the opener in the background and ends at once: the opener is then no
  // child of ours, and waiting for the shell takes no time. The address and the opener are
  // arguments of the shell, never part of its command text.
  char shell[] = "/bin/sh", dashC[] = "-c", command[] = "\"$0\" \"$1\" &";
  char* argv[] = {shell,
                  dashC,
                  command,
                  const_cast<char*>(AOpener.c_str()),
                  const_cast<char*>(AAddress.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = closing ? posix_spawn(&pid, shell, &actions, nullptr, argv, environ) : -1;
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantiso
