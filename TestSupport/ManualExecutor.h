#pragma once
// A main executor whose jobs wait until the test runs them, on the test's own thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "MurlaCore/Store/MainExecutor.h"

class ManualExecutor final : public MainExecutor {
 public:
  void post(std::function<void()> job) override;
  // Runs the oldest job; answers false when none was queued.
  bool runOne();
  // Runs jobs until the queue is empty, including jobs posted meanwhile; answers how many ran.
  std::size_t runAll();
  // Waits up to timeout (real time) for a job posted from another thread, then runs it. A safety limit
  // for tests whose effects run on threads, not a delay: it returns as soon as the job arrives.
  bool runOneWaiting(std::chrono::milliseconds timeout);
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
};
