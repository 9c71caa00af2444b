#include "shell/aside_work.h"

#include <utility>

namespace vantiso {

void TAsideWork::Start(std::function<void()> AWork, std::function<void()> ADone) {
  auto job = std::make_unique<TJob>();
  job->Id = FNextId++;
  job->Done = std::move(ADone);
  TJob* raw = job.get();
  FJobs.push_back(std::move(job));
  // The job object outlives its thread: it leaves FJobs only after the thread is joined, and so
  // does this object, whose post function the thread calls.
  raw->Thread = std::thread([raw, work = std::move(AWork), this] {
    try {
      work();
    } catch (...) {
      raw->Failure = std::current_exception();
    }
    FPost(raw->Id);
  });
}

void TAsideWork::Complete(std::uint64_t AJob) {
  for (auto it = FJobs.begin(); it != FJobs.end(); ++it) {
    if ((*it)->Id != AJob) continue;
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

}  // namespace vantiso
