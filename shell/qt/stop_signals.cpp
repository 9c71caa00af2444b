#include "shell/qt/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantiso {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; -1 while no instance exists. A handler may only touch
// lock-free atomics and async-signal-safe calls.
std::atomic<int> GWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void OnSignal(int ASignal) {
  const int savedErrno = errno;
  const int fd = GWriteEnd.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(ASignal);
    // A full pipe means stop requests are already waiting; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = savedErrno;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> AOnStop, QObject* AParent)
    : QObject(AParent), FOnStop(std::move(AOnStop)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  FReadEnd.Reset(ends[0]);
  FWriteEnd.Reset(ends[1]);
  int expected = -1;
  if (!GWriteEnd.compare_exchange_strong(expected, FWriteEnd.Get())) {
    throw std::runtime_error("TStopSignals: only one instance at a time");
  }

  FNotifier = new QSocketNotifier(FReadEnd.Get(), QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });

  // A handler, not a blocked mask (signalfd): a mask would pass on to the programs this one
  // starts (the browser that opens the portal) and leave them deaf to these signals; handlers
  // are reset by exec.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &FPrevious[i]);
}

TStopSignals::~TStopSignals() {
  for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &FPrevious[i], nullptr);
  GWriteEnd.store(-1);
}

void TStopSignals::Drain() {
  unsigned char numbers[16];
  for (;;) {
    const ssize_t count = ::read(FReadEnd.Get(), numbers, sizeof numbers);
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) FOnStop(numbers[i]);
  }
}

}  // namespace vantiso
