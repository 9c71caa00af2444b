// Move-only owners of Firebird interfaces, so that every interface is released on every path.
// A handle belongs to one thread at a time, like the interface it holds.
#pragma once

#include <firebird/Interface.h>

#include <utility>

namespace vantiso::fb {

// Reference-counted interfaces (attachment, transaction, statement, result set, BLOB, metadata)
// are released; disposable ones (status, parameter-block builder) are disposed.
inline void FreeInterface(Firebird::IReferenceCounted* AInterface) { AInterface->release(); }
inline void FreeInterface(Firebird::IDisposable* AInterface) { AInterface->dispose(); }

template <class T>
class TFbHandle {
 public:
  TFbHandle() = default;
  explicit TFbHandle(T* AInterface) : FInterface(AInterface) {}
  ~TFbHandle() { Reset(); }
  TFbHandle(TFbHandle&& AOther) noexcept : FInterface(std::exchange(AOther.FInterface, nullptr)) {}
  TFbHandle& operator=(TFbHandle&& AOther) noexcept {
    if (this != &AOther) {
      Reset();
      FInterface = std::exchange(AOther.FInterface, nullptr);
    }
    return *this;
  }
  TFbHandle(const TFbHandle&) = delete;
  TFbHandle& operator=(const TFbHandle&) = delete;

  T* Get() const { return FInterface; }
  T* operator->() const { return FInterface; }
  explicit operator bool() const { return FInterface != nullptr; }

  // Gives the interface up without releasing it: for calls such as commit, close, free and
  // detach, which release the interface themselves when they succeed.
  T* Forget() { return std::exchange(FInterface, nullptr); }
  void Reset(T* AInterface = nullptr) {
    if (T* old = std::exchange(FInterface, AInterface)) FreeInterface(old);
  }

 private:
  T* FInterface = nullptr;
};

// Ends an interface with its closing call (AClose, e.g. commit or detach) when that succeeds,
// and otherwise just releases it; errors are dropped, since this runs on clean-up paths where
// the object is going away whatever the server says.
template <class T, class TClose>
void CloseQuietly(TFbHandle<T>& AHandle, Firebird::IMaster* AMaster, TClose AClose) {
  if (!AHandle) return;
  TFbHandle<Firebird::IStatus> status(AMaster->getStatus());
  Firebird::CheckStatusWrapper wrapper(status.Get());
  AClose(AHandle.Get(), &wrapper);
  if (wrapper.getState() & Firebird::IStatus::STATE_ERRORS) {
    AHandle.Reset();
  } else {
    AHandle.Forget();
  }
}

}  // namespace vantiso::fb
