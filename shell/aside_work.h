// Work that may wait on the network or a database (stopping and building a service object), run on
// a thread of its own so the user-interface thread stays free. Each front carries a job's
// completion back to its user-interface thread its own way (a window message, a queued call) and
// hands it to Complete there, where the follow-up runs. Start, Complete, JoinAll and the
// destructor belong to the user-interface thread; the post function runs on the job's thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace vantiso {

class TAsideWork {
 public:
  // Called on a job's thread as its last act, with the job's number, for Complete on the
  // user-interface thread. A completion that never arrives (the window already gone) is harmless:
  // the owner joins the thread anyway.
  using TPostProc = std::function<void(std::uint64_t AJob)>;

  explicit TAsideWork(TPostProc APost) : FPost(std::move(APost)) {}
  // Waits for every job still running and drops its follow-up.
  ~TAsideWork() { JoinAll(); }
  TAsideWork(const TAsideWork&) = delete;
  TAsideWork& operator=(const TAsideWork&) = delete;

  // Runs AWork on a new thread; ADone runs on the user-interface thread when the completion
  // reaches Complete. A failure that leaves AWork is kept and rethrown by Complete, in place of
  // ADone.
  void Start(std::function<void()> AWork, std::function<void()> ADone);
  // Joins that job's thread and runs its follow-up. Unknown jobs (already joined) are ignored.
  void Complete(std::uint64_t AJob);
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

  TPostProc FPost;
  std::uint64_t FNextId = 1;
  std::list<std::unique_ptr<TJob>> FJobs;
};

}  // namespace vantiso
