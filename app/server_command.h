// The command line of vantiso-server: what it was asked to do and with which options. Parsing is
// a pure function of the arguments (no file is touched), so any thread may call it.
#pragma once

#include <string>
#include <vector>

#include "service/server_options.h"

namespace vantiso {

enum class TServerAction {
  Run,      // serve until a stop signal
  Check,    // --check: one line per database, then end
  Help,     // --help
  Version,  // --version
  Usage,    // the arguments are wrong: Error says how; exit code 2
};

struct TServerCommand {
  TServerAction Action = TServerAction::Run;
  // The defaults, with what --config, --port and --data-root changed.
  TServerOptions Options;
  std::string Error;  // for Usage
};

// AArgs without the program name. Later options win over earlier ones; --help and --version win
// over everything but a usage error found before them.
TServerCommand ParseServerCommand(const std::vector<std::string>& AArgs);

// The --help text, ending with a line break.
std::string ServerHelpText();

}  // namespace vantiso
