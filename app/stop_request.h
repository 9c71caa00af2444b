// TStopRequest is how vantiso-server learns that it should stop: SIGINT or SIGTERM on Linux; on
// Windows the console's Ctrl+C, Ctrl+Break and close, and the user's logoff or the system's
// shutdown. Create it on the main thread before any other thread starts, Wait there, stop the
// service, then call Stopped. One per process.
#pragma once

#include <memory>

namespace vantiso {

class TStopRequest {
 public:
  TStopRequest();
  ~TStopRequest();
  TStopRequest(const TStopRequest&) = delete;
  TStopRequest& operator=(const TStopRequest&) = delete;

  // Blocks until a stop is requested.
  void Wait();
  // The orderly stop has finished. Windows ends the process as soon as its handler of a console
  // close, logoff or shutdown returns, so that handler waits for this.
  void Stopped();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace vantiso
