#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/failure.h"
#include "platform/os/file_io.h"
#include "platform/os/path.h"
#include "platform/os/unique_fd.h"
#include "platform/os/windows_text.h"

namespace vantiso {
namespace {

[[noreturn]] void FailWin32(const std::string& APath, DWORD ACode) {
  throw TFailure(APath + ": " + Win32ErrorText(ACode));
}

[[noreturn]] void FailErrno(const std::string& APath, int AError) {
  throw TFailure(APath + ": " + std::strerror(AError));
}

using TLocalDescriptor = std::unique_ptr<void, HLOCAL (*)(HLOCAL)>;

// The security descriptor the replacement is created with: the replaced file's own access list,
// or for a new private file one that lets its owner alone in; null (the folder's inherited list)
// otherwise.
TLocalDescriptor ReplacementSecurity(const std::wstring& ATarget, unsigned AMode) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(ATarget.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
    return TLocalDescriptor(descriptor, &LocalFree);
  }
  descriptor = nullptr;
  // Protected (no inherited entries), full access for the file's owner only.
  if ((AMode & 077) == 0 && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, nullptr)) {
    descriptor = nullptr;
  }
  return TLocalDescriptor(descriptor, &LocalFree);
}

}  // namespace

int OpenFile(const std::string& APath, int AFlags, unsigned AMode) {
  return ::_wopen(WideFromUtf8(APath).c_str(), AFlags | _O_NOINHERIT | _O_BINARY,
                  static_cast<int>(AMode));
}

// The user's own folders (%LOCALAPPDATA% and below) already keep other users out; a new folder
// takes its parent's access list.
bool CreatePrivateFolders(const std::string& APath) {
  std::filesystem::path folder = PathFromUtf8(APath);
  // A trailing separator would leave an empty last part for create_directories to trip on.
  if (!folder.has_filename()) folder = folder.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
}

void ReplaceWholeFile(const std::string& APath, std::string_view AText, unsigned AMode) {
  const std::wstring target = WideFromUtf8(APath);
  const TLocalDescriptor descriptor = ReplacementSecurity(target, AMode);
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};

  std::random_device random;
  std::string temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = APath + "." + std::to_string(random() % 1000000);
    handle = CreateFileW(WideFromUtf8(temporary).c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && (error != ERROR_FILE_EXISTS || attempt == 99)) {
      FailWin32(temporary, error);
    }
  }
  TUniqueFd fd(::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY));
  if (!fd.Valid()) {
    CloseHandle(handle);
    DeleteFileW(WideFromUtf8(temporary).c_str());
    FailErrno(temporary, errno);
  }
  bool renamed = false;
  struct TRemoveUnlessRenamed {
    const std::string& Path;
    const bool& Renamed;
    ~TRemoveUnlessRenamed() {
      if (!Renamed) DeleteFileW(WideFromUtf8(Path).c_str());
    }
  } cleanup{temporary, renamed};

  if (!WriteAll(fd.Get(), AText)) FailErrno(temporary, errno);
  if (::_commit(fd.Get()) != 0) FailErrno(temporary, errno);
  if (::_close(fd.Release()) != 0) FailErrno(temporary, errno);
  // rename() will not replace an existing file here.
  if (!MoveFileExW(WideFromUtf8(temporary).c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailWin32(APath, GetLastError());
  }
  renamed = true;
}

}  // namespace vantiso
