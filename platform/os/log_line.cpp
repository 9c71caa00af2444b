/*
 * Builds the text of a log line; the overload without a time stamps it with the current local time
 * and passes it on.
 */
#include "platform/os/log_line.h"

#include <ctime>

#include "platform/os/system.h"

namespace vantiso {
namespace {

// Holds for 0 to 99 only: 7 gives "07".
void AppendTwoDigits(std::string& AOut, int AValue) {
  AOut += static_cast<char>('0' + AValue / 10);
  AOut += static_cast<char>('0' + AValue % 10);
}

}  // namespace

std::string FormatLogLine(const std::string& AMsg, bool AIsError) {
  return FormatLogLine(AMsg, AIsError, LocalTime(std::time(nullptr)));
}

std::string FormatLogLine(const std::string& AMsg, bool AIsError, const std::tm& ALocal) {
  const std::string& separator = TimeSeparator();
  std::string line;
  // The fixed parts take at most 16 bytes, leaving 8 for the two separators.
  line.reserve(AMsg.size() + 24);
  AppendTwoDigits(line, ALocal.tm_hour);
  line += separator;
  AppendTwoDigits(line, ALocal.tm_min);
  line += separator;
  AppendTwoDigits(line, ALocal.tm_sec);
  line += " - ";
  if (AIsError) line += "[ERRO] ";
  line += AMsg;
  return line;
}

}  // namespace vantiso
