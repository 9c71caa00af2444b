#include <signal.h>

#include "app/stop_request.h"

namespace vantiso {

struct TStopRequest::TImpl {
  sigset_t Signals;
};

TStopRequest::TStopRequest() : FImpl(std::make_unique<TImpl>()) {
  // Blocked before any thread starts, every thread inherits the mask and only sigwait in Wait
  // receives them.
  sigemptyset(&FImpl->Signals);
  sigaddset(&FImpl->Signals, SIGINT);
  sigaddset(&FImpl->Signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &FImpl->Signals, nullptr);
}

TStopRequest::~TStopRequest() = default;

void TStopRequest::Wait() {
  int received = 0;
  sigwait(&FImpl->Signals, &received);
}

// Nothing waits for the stop on Linux: a stop signal does not end the process by itself.
void TStopRequest::Stopped() {}

}  // namespace vantiso
