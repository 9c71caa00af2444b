// TLogFile keeps the log on disk for support, a file a day: each line as the window shows it,
// preceded by its date, appended to vantiso-YYYY-MM-DD.log in one folder, which keeps the newest
// kDaysKept such files. Append may be called from any number of threads at once: the lines are
// written whole, one at a time, under a lock of its own, and a failure never leaves Append.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/log.h"
#include "platform/os/unique_fd.h"

namespace vantiso {

class TLogFile {
 public:
  using TClock = std::function<std::chrono::system_clock::time_point()>;

  // A day's file stops growing here: lines that would take it further are dropped until the next
  // day, and a last line says so.
  static constexpr std::uintmax_t kMaxBytesPerDay = 10u << 20;
  // Opening a day's file deletes the older ones past this many (by the dates in their names).
  static constexpr int kDaysKept = 7;
  static constexpr const char* kLimitNotice =
      "Limite de 10 MiB do arquivo de log do dia atingido; as próximas linhas deste dia não são "
      "gravadas";

  // AFolder: where the files go, created with the first line. AReport: where a failure to open or
  // write the day's file is told, as an error line, once: the file is then left alone until the
  // next day (so AReport may lead back to Append). AClock: decides the day's file and the time in
  // each line. Default: the system clock.
  TLogFile(
      std::string AFolder, TLogProc AReport,
      TClock AClock = [] { return std::chrono::system_clock::now(); });
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  // "YYYY-MM-DD hh:nn:ss - [ERRO] message" and a line end, appended to the day's file and handed
  // to the system at once (a crash of the program loses none of it). Nothing happens on a day
  // whose file could not be opened or written, or has reached kMaxBytesPerDay.
  void Append(const std::string& AMsg, bool AIsError);

 private:
  // Leaves the previous day's file for ADate's and deletes the files past kDaysKept. A failure's
  // text, or empty.
  std::string OpenDay(const std::string& ADate);
  void DeleteOldFiles();

  // Constant after construction.
  const std::string FFolder;  // with a trailing separator
  const TLogProc FReport;
  const TClock FClock;
  const std::size_t FNoticeBytes;  // the limit's notice as a line of the file

  // State below is protected by FLock.
  std::mutex FLock;
  std::string FDate;  // "YYYY-MM-DD" of the day the state below belongs to
  std::string FPath;  // that day's file
  TUniqueFd FFile;    // invalid for the rest of the day once it failed or filled up
  std::uintmax_t FSize = 0;
};

}  // namespace vantiso
