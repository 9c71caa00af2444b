// vantiso-server: the query service without a window, for servers, containers and scripts. Log
// lines go to standard error as the window's log shows them; SIGINT or SIGTERM stops the service
// and ends the program with 0; a service that cannot start ends it with 1.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "platform/os/log_line.h"
#include "platform/os/system.h"
#include "service/firebird_server.h"

int main() {
  // Block the stop signals before any thread starts, so that every thread inherits the mask and
  // only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  vantiso::RaiseOpenFileLimit();

  std::mutex outputLock;
  auto log = [&outputLock](const std::string& AMsg, bool AIsError) {
    const std::string line = vantiso::FormatLogLine(AMsg, AIsError) + "\n";
    std::lock_guard<std::mutex> lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
  };

  vantiso::TFirebirdServer server(log);
  if (!server.Start()) {
    std::fprintf(stderr, "%s\n", server.LastError().c_str());
    return 1;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  return 0;  // the service object is destroyed on the way out, which stops it
}
