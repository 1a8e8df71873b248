/*
 * Keeps posted jobs in a mutex-guarded first-in, first-out queue; the run methods take them out
 * one at a time and call them on the caller's thread.
 */
#include "TestSupport/ManualExecutor.h"

#include <utility>

void ManualExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  posted_.notify_all();
}

bool ManualExecutor::runOneWaiting(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_for(lock, timeout, [&] { return !jobs_.empty(); })) return false;
  }
  // runOne takes the mutex itself, so the wait's lock has to be gone by here.
  return runOne();
}

bool ManualExecutor::runOne() {
  std::function<void()> job;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
  }
  // Runs unlocked, because a job may post another, and post locks the same non-recursive mutex.
  job();
  return true;
}

std::size_t ManualExecutor::runAll() {
  // A job that posts one more gives 2; one that keeps reposting itself would never let the loop
  // end.
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

std::size_t ManualExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}
