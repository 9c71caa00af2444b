// Who besides its owner may read or change a file: what a settings file that holds a password, or
// that every user's service trusts, must be checked for. Stateless; safe from any thread.
// (settings_privacy_posix.cpp and settings_privacy_windows.cpp)
#pragma once

#include <string>

namespace vantiso {

// Whether others than the owner may read the file: group or other read bits on Linux; on Windows
// an access list that lets Everyone, Users or Authenticated Users read it. False when the file
// cannot be examined.
bool IsReadableByOthers(const std::string& AFileName);
// Whether others than the administrators may change the file, or replace it through its folder:
// on Linux a file or folder not owned by root, or writable by its group or by others; on Windows
// an access list of the file or its folder that lets Everyone, Users or Authenticated Users write
// (or delete, or change the access list). False when the file cannot be examined.
bool IsWritableByOthers(const std::string& AFileName);

}  // namespace vantiso
