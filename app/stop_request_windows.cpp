// The console's control handler runs on a thread of its own that the system starts; it hands the
// request to the main thread through an event.
#include <windows.h>

#include "app/stop_request.h"

namespace vantiso {
namespace {

// The handler is process-wide, and so are the events it reaches; both manual-reset, since a
// second request (Ctrl+C, then the console closed) finds them set already.
HANDLE GRequested = nullptr;
HANDLE GStopped = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD AType) {
  switch (AType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      SetEvent(GRequested);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process when this returns: the stop must be over by then.
      SetEvent(GRequested);
      WaitForSingleObject(GStopped, INFINITE);
      // Returning would let the system end the process with a code of its own; main's return
      // ends it with 0, as on Linux.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

struct TStopRequest::TImpl {};

TStopRequest::TStopRequest() {
  GRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  GStopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

TStopRequest::~TStopRequest() {
  SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  // A handler may still be waiting on them: the events live until the process ends.
}

void TStopRequest::Wait() { WaitForSingleObject(GRequested, INFINITE); }

void TStopRequest::Stopped() { SetEvent(GStopped); }

}  // namespace vantiso
