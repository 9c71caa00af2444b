// COM for the Windows-only sources: the apartment of a thread for a scope, and an interface
// pointer released with its owner. One thread each.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

namespace vantiso {

// COM on this thread for as long as it lives, when it was not set up already (then the earlier
// set-up stays, and nothing is undone here).
class TComScope {
 public:
  explicit TComScope(DWORD AFlags = COINIT_APARTMENTTHREADED)
      : FResult(CoInitializeEx(nullptr, AFlags)) {}
  ~TComScope() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  HRESULT FResult;
};

// One interface pointer, released with its owner.
template <typename T>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (FPtr != nullptr) FPtr->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  T* operator->() const { return FPtr; }
  // For the calls that hand out an interface (CoCreateInstance, QueryInterface); only while
  // empty.
  void** PutVoid() { return reinterpret_cast<void**>(&FPtr); }

 private:
  T* FPtr = nullptr;
};

}  // namespace vantiso
