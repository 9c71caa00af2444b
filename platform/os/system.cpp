// The queries that the standard library answers alike on every platform.
#include "platform/os/system.h"

#include <filesystem>
#include <system_error>

#include "platform/os/path.h"

namespace vantiso {

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  // Scans back to just after the last separator: "/opt/app/run" gives "/opt/app/". With no
  // separator, or an empty path from a failed ProgramPath, the result is the current folder.
  size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return std::string(".") + kPathSeparator;
  return path.substr(0, end);
}

bool FileExists(const std::string& APath) {
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(APath), error);
  // Anything that exists and is not a folder passes, devices and pipes included.
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

bool PathHiddenByPermissions(const std::string& APath) {
  std::error_code error;
  const auto status = std::filesystem::status(PathFromUtf8(APath), error);
  // The type none means that the status could not be determined; a file that is merely missing has
  // the type not_found.
  return status.type() == std::filesystem::file_type::none && error == std::errc::permission_denied;
}

bool FolderExists(const std::string& APath) {
  std::error_code error;
  // On an error is_directory returns false, so the code needs no look.
  return std::filesystem::is_directory(PathFromUtf8(APath), error);
}

std::string CurrentFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error || folder.empty()) return std::string(".") + kPathSeparator;
  return WithTrailingSlash(Utf8FromPath(folder));
}

}  // namespace vantiso
