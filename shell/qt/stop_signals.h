// TStopSignals turns the signals that ask a desktop program to end (SIGTERM from a log-out or a
// service manager, SIGINT from a terminal, SIGHUP when the terminal or session goes away) into a
// call on the user-interface thread, so that they take the same orderly way out as the tray
// menu's "Sair". At most one instance at a time; create and destroy it on the user-interface
// thread, after the application object.
#pragma once

#include <signal.h>

#include <QObject>
#include <functional>

#include "platform/os/unique_fd.h"

class QSocketNotifier;

namespace vantiso {

class TStopSignals : public QObject {
 public:
  // AOnStop runs on the user-interface thread, once per signal received (a second signal while
  // the first is being handled calls it again). Throws std::runtime_error when the pipe cannot
  // be made or another instance exists.
  explicit TStopSignals(std::function<void(int ASignal)> AOnStop, QObject* AParent = nullptr);
  // Puts back the handlers that were in place before.
  ~TStopSignals() override;
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  void Drain();

  const std::function<void(int)> FOnStop;
  // The handler writes each signal's number into the pipe; the notifier wakes the event loop.
  TUniqueFd FReadEnd;
  TUniqueFd FWriteEnd;
  QSocketNotifier* FNotifier = nullptr;  // owned by this object
  struct sigaction FPrevious[3]{};
};

}  // namespace vantiso
