// Whole-file reads and writes on descriptors that a program started from ours (the browser the
// window opens) never inherits: O_CLOEXEC on Linux, _O_NOINHERIT on Windows; the standard streams
// cannot ask for that. Paths are UTF-8. Stateless; safe from any thread. What differs between the
// platforms is in file_io_posix.cpp and file_io_windows.cpp.
#pragma once

#include <string>
#include <string_view>

namespace vantiso {

// Opens APath with AFlags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, … from <fcntl.h>) not inherited
// by child programs and, on Windows, in binary mode; new files get AMode less the umask. -1, with
// errno set, on failure.
int OpenFile(const std::string& APath, int AFlags, unsigned AMode = 0666);
// Reads the whole file into AText. False, with errno set, when it cannot be opened or read.
bool ReadWholeFile(const std::string& APath, std::string& AText);
// Writes every byte of AText to AFd, going on after interruptions. False, with errno set, on
// failure.
bool WriteAll(int AFd, std::string_view AText);
// Creates or truncates APath (new files get AMode less the umask) and writes AText into it. False,
// with errno set, on failure.
bool WriteWholeFile(const std::string& APath, std::string_view AText, unsigned AMode = 0666);
// Creates the folder APath and those missing on its way, each new one on Linux open to its owner
// alone (0700, less the umask); folders that exist are left as they are. Whether APath is a folder
// afterwards.
bool CreatePrivateFolders(const std::string& APath);
// Replaces APath with AText by way of a temporary file beside it that is flushed to disk and then
// renamed over it, so a crash leaves the old file or the new one. On Linux the file gets AMode; on
// Windows an existing file's access list is kept, and a new file is made readable by its owner
// alone when AMode grants nothing to group and others. Throws TFailure naming the path.
void ReplaceWholeFile(const std::string& APath, std::string_view AText, unsigned AMode);

}  // namespace vantiso
