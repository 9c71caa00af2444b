// A Windows handle owned for a scope, closed with its owner: a kernel object's HANDLE
// (TWindowsHandle, closed with CloseHandle), or any other kind with what closes it
// (TOwnedHandle<MSIHANDLE, TMsiClose>, TMsiClose calling MsiCloseHandle). Not copied; one owner,
// one thread at a time.
#pragma once

#include <windows.h>

namespace vantiso {

// TClose: a type whose call closes a handle; AEmpty: the value that holds nothing, never closed.
template <class THandleType, class TClose, THandleType AEmpty = THandleType{}>
class TOwnedHandle {
 public:
  explicit TOwnedHandle(THandleType AHandle = AEmpty) : FHandle(AHandle) {}
  ~TOwnedHandle() {
    if (FHandle != AEmpty) TClose{}(FHandle);
  }
  TOwnedHandle(const TOwnedHandle&) = delete;
  TOwnedHandle& operator=(const TOwnedHandle&) = delete;

  THandleType Get() const { return FHandle; }

 private:
  THandleType FHandle;
};

struct TCloseHandle {
  void operator()(HANDLE AHandle) const { CloseHandle(AHandle); }
};
using TWindowsHandle = TOwnedHandle<HANDLE, TCloseHandle>;

}  // namespace vantiso
