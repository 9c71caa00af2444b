// How a log line reads wherever it is shown: the local time of day, " - ", "[ERRO] " for errors,
// then the message unchanged. Stateless; safe from any thread.
#pragma once

#include <string>

namespace vantiso {

// "hh:nn:ss - [ERRO] message", the ":" being the locale's time separator (an empty one is left
// out), the time read now.
std::string FormatLogLine(const std::string& AMsg, bool AIsError);

}  // namespace vantiso
