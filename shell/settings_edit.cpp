#include "shell/settings_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/ini_file.h"
#include "platform/os/unique_fd.h"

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
  const fs::path file(AFileName);
  const fs::path folder = file.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    bool existed = fs::is_directory(folder, error);
    if (!existed) {
      fs::create_directories(folder, error);
      if (error) throw TFailure(folder.string() + ": " + error.message());
      // The folder holds the database password too.
      fs::permissions(folder, fs::perms::owner_all, error);
    }
  }

  std::string old;
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat info {};
  if (::stat(AFileName.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
    if (!ReadWholeFile(AFileName, old)) Fail(AFileName, errno);
  } else if (errno != ENOENT) {
    Fail(AFileName, errno);
  }
  const std::string text = WithIniValue(old, ASection, AKey, AValue);

  std::string temporary = AFileName + ".XXXXXX";
  TUniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.Valid()) Fail(temporary, errno);
  bool renamed = false;
  struct TRemoveUnlessRenamed {
    const std::string& Path;
    const bool& Renamed;
    ~TRemoveUnlessRenamed() {
      if (!Renamed) ::unlink(Path.c_str());
    }
  } cleanup{temporary, renamed};

  if (::fchmod(fd.Get(), mode) != 0) Fail(temporary, errno);
  if (!WriteAll(fd.Get(), text)) Fail(temporary, errno);
  if (::fsync(fd.Get()) != 0) Fail(temporary, errno);
  if (::close(fd.Release()) != 0) Fail(temporary, errno);
  if (::rename(temporary.c_str(), AFileName.c_str()) != 0) Fail(AFileName, errno);
  renamed = true;
}

}  // namespace vantiso
