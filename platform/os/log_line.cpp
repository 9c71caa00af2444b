#include "platform/os/log_line.h"

#include <ctime>

#include "platform/os/system.h"

namespace vantiso {
namespace {

void AppendTwoDigits(std::string& AOut, int AValue) {
  AOut += static_cast<char>('0' + AValue / 10);
  AOut += static_cast<char>('0' + AValue % 10);
}

}  // namespace

std::string FormatLogLine(const std::string& AMsg, bool AIsError) {
  std::time_t now = std::time(nullptr);
  const std::tm local = LocalTime(now);
  const std::string& separator = TimeSeparator();
  std::string line;
  line.reserve(AMsg.size() + 24);
  AppendTwoDigits(line, local.tm_hour);
  line += separator;
  AppendTwoDigits(line, local.tm_min);
  line += separator;
  AppendTwoDigits(line, local.tm_sec);
  line += " - ";
  if (AIsError) line += "[ERRO] ";
  line += AMsg;
  return line;
}

}  // namespace vantiso
