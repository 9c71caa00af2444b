#include "shell/win32/aside_work.h"

#include <exception>
#include <utility>

namespace vantiso::win32 {

void TAsideWork::Start(std::function<void()> AWork, std::function<void()> ADone) {
  auto job = std::make_unique<TJob>();
  job->Id = FNextId++;
  job->Done = std::move(ADone);
  TJob* raw = job.get();
  FJobs.push_back(std::move(job));
  // The job object outlives its thread: it leaves FJobs only after the thread is joined.
  raw->Thread = std::thread([raw, work = std::move(AWork), window = FWindow, message = FMessage] {
    try {
      work();
    } catch (...) {
      raw->Failure = std::current_exception();
    }
    // A window already gone loses the message; its owner joins this thread anyway.
    PostMessageW(window, message, static_cast<WPARAM>(raw->Id), 0);
  });
}

void TAsideWork::Complete(WPARAM AJob) {
  for (auto it = FJobs.begin(); it != FJobs.end(); ++it) {
    if ((*it)->Id != static_cast<std::uint64_t>(AJob)) continue;
    std::unique_ptr<TJob> job = std::move(*it);
    FJobs.erase(it);
    job->Thread.join();  // returns at once: the thread posted its last act
    // Removed before the follow-up runs, which may start the next job.
    if (job->Failure) std::rethrow_exception(job->Failure);
    if (job->Done) job->Done();
    return;
  }
}

void TAsideWork::JoinAll() {
  for (auto& job : FJobs) {
    if (job->Thread.joinable()) job->Thread.join();
  }
  FJobs.clear();
}

}  // namespace vantiso::win32
