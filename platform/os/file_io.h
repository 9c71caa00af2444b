// Whole-file reads and writes on descriptors opened close-on-exec, so that a program started from
// ours (the browser the window opens) never inherits one; the standard streams cannot ask for
// that. Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantiso {

// Reads the whole file into AText. False, with errno set, when it cannot be opened or read.
bool ReadWholeFile(const std::string& APath, std::string& AText);
// Writes every byte of AText to AFd, going on after interruptions. False, with errno set, on
// failure.
bool WriteAll(int AFd, std::string_view AText);
// Creates or truncates APath (new files get AMode less the umask) and writes AText into it. False,
// with errno set, on failure.
bool WriteWholeFile(const std::string& APath, std::string_view AText, unsigned AMode = 0666);

}  // namespace vantiso
