// vantiso-server: the query service without a window, for servers, containers and scripts. Log
// lines go to standard error as the window's log shows them, each at once; SIGINT or SIGTERM (on
// Windows the console's Ctrl+C, Ctrl+Break or close, a logoff or a shutdown) stops the service
// and ends the program with 0; a service that cannot start ends it with 1, wrong options (a
// --config file that cannot be read among them) with 2. --check checks the settings and the
// databases instead; --help lists the options. With [LOGS] ARQUIVO on, the log
// lines also go to the day's log file.
#ifndef _WIN32
#include <signal.h>
#endif

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/server_check.h"
#include "app/server_command.h"
#include "app/stop_request.h"
#include "platform/firebird/fb_connection.h"
#include "platform/os/log_file.h"
#include "platform/os/log_line.h"
#include "platform/os/system.h"
#include "service/firebird_server.h"
#include "settings/settings.h"
#include "vantiso/version.h"

namespace {

int Serve(const vantiso::TServerOptions& AOptions, const vantiso::TLogProc& ALog) {
  // Before any thread starts (see TStopRequest).
  vantiso::TStopRequest stopRequest;
  {
    vantiso::TFirebirdServer server(ALog, AOptions);
    if (!server.Start()) {
      std::fprintf(stderr, "%s\n", server.LastError().c_str());
      return 1;
    }
    // The fixed start line names 8080 whatever the port; another one is said here too.
    if (server.BoundPort() != vantiso::kServicePort) {
      ALog("Porta em uso nesta execução: " + std::to_string(server.BoundPort()), false);
    }
    stopRequest.Wait();
  }  // destroying the service object stops it
  stopRequest.Stopped();
  return 0;
}

// The day's log file when the settings turn it on ([LOGS] ARQUIVO); its failures go to AReport,
// standard error alone.
std::unique_ptr<vantiso::TLogFile> LogFileFor(const vantiso::TServerOptions& AOptions,
                                              vantiso::TLogProc AReport) {
  if (!vantiso::LoadSettings(vantiso::SettingsFiles(AOptions.SettingsFile)).LogToFile) {
    return nullptr;
  }
  return std::make_unique<vantiso::TLogFile>(vantiso::DefaultLogFolder(), std::move(AReport));
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // A client gone mid-answer is a failed send, not the end of the program (Windows has no
  // SIGPIPE).
  signal(SIGPIPE, SIG_IGN);
#endif
  vantiso::RaiseOpenFileLimit();
  const vantiso::TServerCommand command =
      vantiso::ParseServerCommand(std::vector<std::string>(argv + 1, argv + argc));

  switch (command.Action) {
    case vantiso::TServerAction::Help:
      std::cout << vantiso::ServerHelpText();
      return 0;
    case vantiso::TServerAction::Version:
      std::cout << "vantiso-server " << vantiso::kVersion << '\n';
      return 0;
    case vantiso::TServerAction::Usage:
      std::cerr << "vantiso-server: " << command.Error
                << "\nUse \"vantiso-server --help\" para ver as opções.\n";
      return 2;
    case vantiso::TServerAction::Check:
    case vantiso::TServerAction::Run:
      break;
  }
  // A file named on purpose that cannot be read is a wrong option: running on the defaults
  // instead would connect as SYSDBA without a password and let no portal page in.
  if (!command.Options.SettingsFile.empty()) {
    const std::string problem = vantiso::SettingsFileProblem(command.Options.SettingsFile);
    if (!problem.empty()) {
      std::cerr << "vantiso-server: " << problem << '\n';
      return 2;
    }
  }

  std::mutex outputLock;
  auto toStderr = [&outputLock](const std::string& AMsg, bool AIsError) {
    const std::string line = vantiso::FormatLogLine(AMsg, AIsError) + "\n";
    std::lock_guard<std::mutex> lock(outputLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    // A redirected standard error may be buffered (Windows' C runtime does so); a log line must
    // reach its reader at once.
    std::fflush(stderr);
  };
  // Kept until the process ends (EndProcess never returns), as threads left behind may still log.
  const std::unique_ptr<vantiso::TLogFile> logFile = LogFileFor(command.Options, toStderr);
  auto log = [&toStderr, &logFile](const std::string& AMsg, bool AIsError) {
    toStderr(AMsg, AIsError);
    if (logFile) logFile->Append(AMsg, AIsError);
  };

  if (command.Action == vantiso::TServerAction::Check) {
    vantiso::EndProcess(vantiso::TServerCheck(command.Options).Run(std::cout, log) ? 0 : 1);
  }
  // A stop does not wait for an attach that its connect gave up (EndProcess).
  vantiso::EndProcess(Serve(command.Options, log));
}
