#include <windows.h>

#include "platform/os/windows_text.h"
#include "shell/single_instance.h"

namespace vantiso {

struct TSingleInstanceGuard::THandle {
  HANDLE Mutex = nullptr;  // owned by the thread that made the guard while Held
};

TSingleInstanceGuard::TSingleInstanceGuard(std::string_view AName)
    : FHandle(std::make_unique<THandle>()) {
  // No security attributes: the platform's default; initial ownership requested.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, WideFromUtf8(std::string(AName)).c_str());
  if (mutex == nullptr) return;  // no guard at all: the program runs unguarded
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    FAlreadyRunning = true;
    CloseHandle(mutex);
    return;
  }
  FHandle->Mutex = mutex;
}

TSingleInstanceGuard::~TSingleInstanceGuard() { Release(); }

bool TSingleInstanceGuard::Held() const { return FHandle->Mutex != nullptr; }

void TSingleInstanceGuard::Release() {
  if (FHandle->Mutex == nullptr) return;
  ReleaseMutex(FHandle->Mutex);
  CloseHandle(FHandle->Mutex);
  FHandle->Mutex = nullptr;
}

}  // namespace vantiso
