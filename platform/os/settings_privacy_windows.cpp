// A settings file counts as readable (writable) by others when its access list lets one of the
// broad groups read (write) it: Everyone, Users or Authenticated Users.
#include <aclapi.h>
#include <windows.h>

#include <array>
#include <memory>

#include "platform/os/settings_privacy.h"
#include "platform/os/windows_text.h"

namespace vantiso {
namespace {

bool IsBroadGroup(PSID ASid) {
  for (WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
    std::array<BYTE, SECURITY_MAX_SID_SIZE> sid{};
    DWORD size = sid.size();
    if (CreateWellKnownSid(type, nullptr, sid.data(), &size) && EqualSid(ASid, sid.data())) {
      return true;
    }
  }
  return false;
}

// Whether an access list entry of APath that applies to APath itself lets a broad group have any
// of ARights; false when APath cannot be examined.
bool BroadGroupsMay(const std::string& APath, ACCESS_MASK ARights) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(WideFromUtf8(APath).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> owner(descriptor, &LocalFree);
  // A descriptor without an access list lets everyone in.
  if (dacl == nullptr) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // An inherit-only entry is for the folder's future children, not for this file.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & ARights) != 0 && IsBroadGroup(&allowed->SidStart)) return true;
  }
  return false;
}

}  // namespace

bool IsReadableByOthers(const std::string& AFileName) {
  return BroadGroupsMay(AFileName, FILE_READ_DATA | GENERIC_READ | GENERIC_ALL);
}

bool IsWritableByOthers(const std::string& AFileName) {
  if (GetFileAttributesW(WideFromUtf8(AFileName).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  constexpr ACCESS_MASK kFileRights = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE |
                                      GENERIC_ALL | DELETE | WRITE_DAC | WRITE_OWNER;
  // In the folder, adding a file is how a missing one is put in its place.
  constexpr ACCESS_MASK kFolderRights =
      FILE_ADD_FILE | FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  const std::size_t separator = AFileName.find_last_of("\\/");
  const std::string folder =
      separator == std::string::npos ? std::string(".") : AFileName.substr(0, separator);
  return BroadGroupsMay(AFileName, kFileRights) || BroadGroupsMay(folder, kFolderRights);
}

}  // namespace vantiso
