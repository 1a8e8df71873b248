/*
 * Builds the live clock from the standard library's clocks.
 */
#include "MurlaCore/Store/Clock.h"

#include <condition_variable>
#include <mutex>

Clock Clock::live() {
  Clock clock;
  clock.now = [] { return std::chrono::system_clock::now(); };
  clock.sleep = [](std::chrono::nanoseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    const auto deadline = std::chrono::steady_clock::now() + duration;
    // The predicate stays false, so a spurious wake-up cannot end the sleep; only the deadline or
    // a stop request does.
    wakeUp.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  };
  return clock;
}
