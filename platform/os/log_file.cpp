#include "platform/os/log_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/os/log_line.h"
#include "platform/os/path.h"
#include "platform/os/system.h"

namespace vantiso {
namespace {

constexpr std::string_view kPrefix = "vantiso-";
constexpr std::string_view kSuffix = ".log";
constexpr std::string_view kSkipped = "; as linhas de hoje não são gravadas em arquivo";

void AppendDigits(std::string& AOut, int AValue, int ACount) {
  std::string digits = std::to_string(AValue);
  if (static_cast<int>(digits.size()) < ACount) AOut.append(ACount - digits.size(), '0');
  AOut += digits;
}

// "YYYY-MM-DD"
std::string DateText(const std::tm& ALocal) {
  std::string date;
  AppendDigits(date, ALocal.tm_year + 1900, 4);
  date += '-';
  AppendDigits(date, ALocal.tm_mon + 1, 2);
  date += '-';
  AppendDigits(date, ALocal.tm_mday, 2);
  return date;
}

// Exactly "vantiso-" four digits "-" two digits "-" two digits ".log": the only names this
// program ever deletes.
bool IsDailyFileName(std::string_view AName) {
  constexpr std::string_view kShape = "dddd-dd-dd";
  if (AName.size() != kPrefix.size() + kShape.size() + kSuffix.size()) return false;
  if (!AName.starts_with(kPrefix) || !AName.ends_with(kSuffix)) return false;
  const std::string_view date = AName.substr(kPrefix.size(), kShape.size());
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kShape[i] == 'd' ? !digit : date[i] != kShape[i]) return false;
  }
  return true;
}

std::string AsLine(const std::string& ADate, const std::string& AMsg, bool AIsError,
                   const std::tm& ALocal) {
  return ADate + ' ' + FormatLogLine(AMsg, AIsError, ALocal) + kTextLineEnd;
}

}  // namespace

TLogFile::TLogFile(std::string AFolder, TLogProc AReport, TClock AClock)
    // An empty folder stays empty, so that it fails to open rather than meaning the root.
    : FFolder(AFolder.empty() ? AFolder : WithTrailingSlash(AFolder)),
      FReport(std::move(AReport)),
      FClock(std::move(AClock)),
      // Every day and time of day take as many characters.
      FNoticeBytes(AsLine("0000-00-00", kLimitNotice, false, std::tm{}).size()) {}

void TLogFile::Append(const std::string& AMsg, bool AIsError) {
  std::string failure;
  try {
    std::lock_guard<std::mutex> lock(FLock);
    // The clock is read under the lock, so the lines reach a file in the order of their times and
    // threads logging around midnight do not take turns between the two days' files.
    const std::tm local = LocalTime(std::chrono::system_clock::to_time_t(FClock()));
    const std::string date = DateText(local);
    if (date != FDate) failure = OpenDay(date);
    if (FFile.Valid()) {
      std::string line = AsLine(date, AMsg, AIsError, local);
      // Room for the notice is always kept, so the file never passes the limit.
      const bool full = FSize + line.size() + FNoticeBytes > kMaxBytesPerDay;
      if (full)
        line =
            FSize + FNoticeBytes <= kMaxBytesPerDay ? AsLine(date, kLimitNotice, false, local) : "";
      if (WriteAll(FFile.Get(), line)) {
        FSize += line.size();
      } else {
        const int error = errno;
        failure = "Não foi possível gravar no arquivo de log " + FPath + ": " +
                  std::strerror(error) + std::string(kSkipped);
      }
      if (full || !failure.empty()) FFile.Reset();
    }
  } catch (const std::exception&) {
    // Out of memory: this line is lost; the service goes on.
    return;
  }
  if (failure.empty() || !FReport) return;
  try {
    FReport(failure, true);
  } catch (const std::exception&) {
  }
}

std::string TLogFile::OpenDay(const std::string& ADate) {
  FFile.Reset();
  FDate = ADate;
  FSize = 0;
  FPath = FFolder + std::string(kPrefix) + ADate + std::string(kSuffix);
  if (!CreatePrivateFolders(FFolder)) {
    return "Não foi possível criar a pasta de log " + FFolder + std::string(kSkipped);
  }
  TUniqueFd file(OpenFile(FPath, O_WRONLY | O_CREAT | O_APPEND, 0600));
  if (!file.Valid()) {
    const int error = errno;
    return "Não foi possível abrir o arquivo de log " + FPath + ": " + std::strerror(error) +
           std::string(kSkipped);
  }
  // A program started again on the same day goes on with the day's file and its limit.
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(PathFromUtf8(FPath), error);
  FSize = error ? 0 : size;
  FFile = std::move(file);
  DeleteOldFiles();
  return {};
}

void TLogFile::DeleteOldFiles() {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator entry(PathFromUtf8(FFolder), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = Utf8FromPath(entry->path().filename());
    if (IsDailyFileName(name) && entry->is_regular_file(error)) names.push_back(name);
  }
  if (names.size() <= static_cast<std::size_t>(kDaysKept)) return;
  // The names sort as their dates do: the newest first.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kDaysKept; i < names.size(); ++i) {
    std::filesystem::remove(PathFromUtf8(FFolder + names[i]), error);
  }
}

}  // namespace vantiso
