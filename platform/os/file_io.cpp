/*
 * Reads and writes files by looping over the descriptor calls until all bytes are through, because
 * one read or write may move fewer than asked. Both loops retry when a signal interrupts them.
 */
#include "platform/os/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/os/unique_fd.h"

namespace vantiso {

bool ReadWholeFile(const std::string& APath, std::string& AText) {
  TUniqueFd fd(OpenFile(APath, O_RDONLY));
  if (!fd.Valid()) return false;
  // Cleared only after the open succeeds: a missing file leaves AText untouched, while a later
  // read error leaves the part read so far.
  AText.clear();
  std::array<char, 16 * 1024> chunk;
  for (;;) {
    const ssize_t n = ::read(fd.Get(), chunk.data(), chunk.size());
    if (n > 0) {
      AText.append(chunk.data(), static_cast<std::size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

bool WriteAll(int AFd, std::string_view AText) {
  while (!AText.empty()) {
    // Windows' write takes an unsigned int count.
    const ssize_t n = ::write(AFd, AText.data(), std::min<std::size_t>(AText.size(), 1u << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    AText.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WriteWholeFile(const std::string& APath, std::string_view AText, unsigned AMode) {
  TUniqueFd fd(OpenFile(APath, O_WRONLY | O_CREAT | O_TRUNC, AMode));
  if (!fd.Valid() || !WriteAll(fd.Get(), AText)) return false;
  // Closed by hand because close can report a late write error; Release keeps the destructor from
  // closing it again.
  return ::close(fd.Release()) == 0;
}

}  // namespace vantiso
