// How a log line reads wherever it is shown: the local time of day, " - ", "[ERRO] " for errors,
// then the message unchanged. Stateless; safe from any thread.
#pragma once

#include <ctime>
#include <string>

namespace vantiso {

// "hh:nn:ss - [ERRO] message", the ":" being the locale's time separator (an empty one is left
// out), the time read now.
std::string FormatLogLine(const std::string& AMsg, bool AIsError);
// The same with the time of day of ALocal (a local time), for a line stamped by another clock.
std::string FormatLogLine(const std::string& AMsg, bool AIsError, const std::tm& ALocal);

}  // namespace vantiso
