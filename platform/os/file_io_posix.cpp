/*
 * Supplies the Linux side of opening, folder creation and atomic replacement. A replacement is
 * prepared completely in a temporary file and takes the target's name only as its last step, so
 * any earlier failure leaves the target untouched.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/unique_fd.h"

namespace vantiso {
namespace {

[[noreturn]] void Fail(const std::string& APath, int AError) {
  throw TFailure(APath + ": " + std::strerror(AError));
}

}  // namespace

int OpenFile(const std::string& APath, int AFlags, unsigned AMode) {
  return ::open(APath.c_str(), AFlags | O_CLOEXEC, AMode);
}

bool CreatePrivateFolders(const std::string& APath) {
  // Each step along the path in turn, so that the folders made on the way are private too.
  for (std::size_t at = APath.find('/', 1); at != std::string::npos; at = APath.find('/', at + 1)) {
    ::mkdir(APath.substr(0, at).c_str(), 0700);
  }
  ::mkdir(APath.c_str(), 0700);
  struct stat status {};
  return ::stat(APath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void ReplaceWholeFile(const std::string& APath, std::string_view AText, unsigned AMode) {
  std::string temporary = APath + ".XXXXXX";
  // mkostemp writes the chosen name into the string and creates the file with mode 0600. Being in
  // the target's folder keeps the rename within one file system.
  TUniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.Valid()) Fail(temporary, errno);
  bool renamed = false;
  // Holds references, so it sees the value of renamed at scope exit, also when Fail throws.
  // Callers of Fail pass errno by value, before this unlink can change it.
  struct TRemoveUnlessRenamed {
    const std::string& Path;
    const bool& Renamed;
    ~TRemoveUnlessRenamed() {
      if (!Renamed) ::unlink(Path.c_str());
    }
  } cleanup{temporary, renamed};

  // Sets AMode exactly, as fchmod ignores the umask, and does so before any text is written.
  if (::fchmod(fd.Get(), static_cast<mode_t>(AMode)) != 0) Fail(temporary, errno);
  if (!WriteAll(fd.Get(), AText)) Fail(temporary, errno);
  // Without the flush before the rename, a crash could leave the new name on a file whose data
  // never reached the disk.
  if (::fsync(fd.Get()) != 0) Fail(temporary, errno);
  if (::close(fd.Release()) != 0) Fail(temporary, errno);
  if (::rename(temporary.c_str(), APath.c_str()) != 0) Fail(APath, errno);
  renamed = true;
}

}  // namespace vantiso
