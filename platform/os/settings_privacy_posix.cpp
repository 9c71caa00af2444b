#include <sys/stat.h>

#include "platform/os/settings.h"

namespace vantiso {

bool IsReadableByOthers(const std::string& AFileName) {
  struct stat info {};
  if (stat(AFileName.c_str(), &info) != 0) return false;
  return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace vantiso
