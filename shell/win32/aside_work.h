// Work that may wait on the network or a database (stopping and building a service object), run on
// a thread of its own so the user-interface thread keeps pumping messages; its completion is
// posted back to a window as a message, and the follow-up runs there. Start, Complete and the
// destructor belong to the user-interface thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace vantiso::win32 {

class TAsideWork {
 public:
  // Completions arrive at AWindow as AMessage, wParam naming the job.
  TAsideWork(HWND AWindow, UINT AMessage) : FWindow(AWindow), FMessage(AMessage) {}
  // Waits for every job still running and drops its follow-up.
  ~TAsideWork() { JoinAll(); }
  TAsideWork(const TAsideWork&) = delete;
  TAsideWork& operator=(const TAsideWork&) = delete;

  // Runs AWork on a new thread; ADone runs on the user-interface thread when the window receives
  // the completion message and hands it to Complete. A failure that leaves AWork is kept and
  // rethrown by Complete, in place of ADone.
  void Start(std::function<void()> AWork, std::function<void()> ADone);
  // The completion message's wParam: joins that job's thread and runs its follow-up. Unknown
  // jobs (already joined) are ignored.
  void Complete(WPARAM AJob);
  // Waits for every running job; none of their follow-ups will run.
  void JoinAll();
  bool Idle() const { return FJobs.empty(); }

 private:
  struct TJob {
    std::uint64_t Id = 0;
    std::function<void()> Done;
    std::exception_ptr Failure;  // written by the job's thread before it posts its completion
    std::thread Thread;
  };

  HWND FWindow;
  UINT FMessage;
  std::uint64_t FNextId = 1;
  std::list<std::unique_ptr<TJob>> FJobs;
};

}  // namespace vantiso::win32
