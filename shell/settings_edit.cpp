#include "shell/settings_edit.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/ini_file.h"
#include "platform/os/path.h"

namespace vantiso {
namespace {

std::string SystemMessage(int AError) { return std::strerror(AError); }

[[noreturn]] void Fail(const std::string& APath, int AError) {
  throw TFailure(APath + ": " + SystemMessage(AError));
}

}  // namespace

void WriteIniValue(const std::string& AFileName, std::string_view ASection, std::string_view AKey,
                   std::string_view AValue) {
  namespace fs = std::filesystem;
  const fs::path file = PathFromUtf8(AFileName);
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    bool existed = fs::is_directory(folder, error);
    if (!existed) {
      fs::create_directories(folder, error);
      if (error) throw TFailure(Utf8FromPath(folder) + ": " + error.message());
      // The folder holds the database password too.
      fs::permissions(folder, fs::perms::owner_all, error);
    }
  }

  std::string old;
  // Owner-only for a new file; an existing one keeps its permissions.
  unsigned mode = static_cast<unsigned>(fs::perms::owner_read | fs::perms::owner_write);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (fs::exists(status)) {
    mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
    if (!ReadWholeFile(AFileName, old)) Fail(AFileName, errno);
  } else if (error && status.type() != fs::file_type::not_found) {
    throw TFailure(AFileName + ": " + error.message());
  }
  ReplaceWholeFile(AFileName, WithIniValue(old, ASection, AKey, AValue), mode);
}

}  // namespace vantiso
