/*
 * Judges a file's exposure from the owner and mode bits that stat reports, following symbolic
 * links.
 */
#include <sys/stat.h>

#include <string>

#include "platform/os/settings_privacy.h"

namespace vantiso {

bool IsReadableByOthers(const std::string& AFileName) {
  struct stat info {};
  if (stat(AFileName.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool IsWritableByOthers(const std::string& AFileName) {
  const auto othersMay = [](const std::string& APath) {
    struct stat info {};
    if (stat(APath.c_str(), &info) != 0) return false;
    return info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  };
  const std::size_t slash = AFileName.rfind('/');
  // "/etc/a.ini" gives "/etc", "/a.ini" gives "/", and a bare "a.ini" gives ".".
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : AFileName.substr(0, slash));
  struct stat info {};
  // Without this check, a missing file in a user-owned folder would count as writable.
  if (stat(AFileName.c_str(), &info) != 0) return false;
  return othersMay(AFileName) || othersMay(folder);
}

}  // namespace vantiso
