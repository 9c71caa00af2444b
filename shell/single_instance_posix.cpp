#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/os/unique_fd.h"
#include "shell/single_instance.h"

namespace vantiso {

struct TSingleInstanceGuard::THandle {
  TUniqueFd Socket;
};

TSingleInstanceGuard::TSingleInstanceGuard(std::string_view AName)
    : FHandle(std::make_unique<THandle>()) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A leading NUL puts the name in the abstract namespace: no file, nothing left behind.
  if (AName.size() + 1 > sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path + 1, AName.data(), AName.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + AName.size());

  TUniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return;
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    FAlreadyRunning = errno == EADDRINUSE;
    return;
  }
  FHandle->Socket = std::move(fd);
}

TSingleInstanceGuard::~TSingleInstanceGuard() = default;

bool TSingleInstanceGuard::Held() const { return FHandle->Socket.Valid(); }

void TSingleInstanceGuard::Release() { FHandle->Socket.Reset(); }

}  // namespace vantiso
