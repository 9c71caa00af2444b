// The queries that need POSIX (and Linux's /proc).
#include <langinfo.h>
#include <locale.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/os/system.h"

namespace vantiso {

const char kConfigFolderName[] = "vantiso";
const char kDefaultSettingsFileHint[] =
    "$XDG_CONFIG_HOME/vantiso/vantiso.ini (~/.config/vantiso/vantiso.ini)";

std::string ProgramPath() {
  std::array<char, PATH_MAX> buffer{};
  // readlink writes no terminating null, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string HostName() {
  // gethostname may leave a cut name unterminated; the zeroed last byte, which it is never given,
  // ends the string anyway.
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
  return buffer.data();
}

namespace {

// The character that the locale's time format puts between hours and minutes.
std::string ReadTimeSeparator() {
  // Takes the time locale from the environment into an object of its own, so the process-wide
  // locale stays untouched.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return ":";
  std::string_view format = nl_langinfo_l(T_FMT, locale);
  std::string separator = ":";
  size_t hour = format.find("%H");
  if (hour == std::string_view::npos) hour = format.find("%I");
  if (hour != std::string_view::npos) {
    size_t minute = format.find("%M", hour + 2);
    if (minute != std::string_view::npos) {
      // The +2 steps over the two characters of the hour conversion. In "%H:%M:%S" the hour is at
      // 0 and the minute at 3, so one character from position 2 is taken: ":".
      separator = std::string(format.substr(hour + 2, minute - hour - 2));
    }
  } else if (format.find("%T") != std::string_view::npos) {
    // %T stands for %H:%M:%S, so its separator is a colon.
    separator = ":";
  }
  // Only now, since format points into the locale's own data; separator is already a copy.
  freelocale(locale);
  return separator;
}

}  // namespace

std::string TimeSeparator() {
  // The locale does not change while the program runs; read it once.
  static const std::string separator = ReadTimeSeparator();
  return separator;
}

std::string ConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] != '\0') return config;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

// Each accepted folder is inserted at the front, which reverses the list: "/a:/b/" gives "/b",
// then "/a". Empty entries, as in "/a::/b", are skipped.
std::vector<std::string> MachineConfigFolders() {
  const char* listed = std::getenv("XDG_CONFIG_DIRS");
  const std::string_view dirs = listed != nullptr && listed[0] != '\0' ? listed : "/etc/xdg";
  std::vector<std::string> folders;
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string_view folder = dirs.substr(start, end - start);
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    // Relative entries are to be ignored, as the convention says.
    if (!folder.empty() && folder.front() == '/') folders.emplace(folders.begin(), folder);
    // After the last entry end equals the size, so start passes it and the loop stops.
    start = end + 1;
  }
  return folders;
}

std::string DefaultLogFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] != '\0') return std::string(state) + "/vantiso/";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/vantiso/";
}

const char kTextLineEnd[] = "\n";

std::string DefaultDataRoot() { return "/srv/ZKR/"; }

std::string DefaultRootFallbackFile() { return "/srv/HOST.FDB"; }

std::tm LocalTime(std::time_t ATime) {
  std::tm local{};
  localtime_r(&ATime, &local);
  return local;
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  // An unlimited hard limit is the largest value of its type, so this comparison holds for it too.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // Raising the soft limit up to the hard one needs no privilege. A failure is ignored and leaves
  // the earlier limit in force.
  setrlimit(RLIMIT_NOFILE, &limit);
}

void ReturnLargeBlocksToSystem() {
#ifdef M_MMAP_THRESHOLD
  // Setting the threshold also stops the C library from moving it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace vantiso
