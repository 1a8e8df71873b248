#pragma once
// A clock for tests: time stands still until advance() moves it. Sleepers whose deadline is reached wake
// during advance(); a stop request wakes a sleeper at once. Thread-safe.
//
//   TestClock clock;                       // starts at 2026-01-01T00:00:00Z
//   dependencies.set(clock.record());
//   clock.advance(std::chrono::milliseconds(1200));
//
// pendingSleepers() counts sleeps that have not reached their deadline; the test store uses it to wait
// until every effect is either finished or asleep before it moves time, so an advance never races an
// effect that has not yet begun its sleep.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "MurlaCore/Store/Clock.h"

class TestClock {
 public:
  TestClock();

  Clock record() const;
  Clock::Date now() const;
  void setNow(Clock::Date date);
  // Moves both the date and the monotonic time forward and wakes the sleepers that are due.
  void advance(std::chrono::nanoseconds duration);
  std::size_t pendingSleepers() const;
  // Called (on the changing thread) whenever the number of pending sleepers changes.
  void setObserver(std::function<void()> observer);

 private:
  struct Core {
    mutable std::mutex mutex;
    std::condition_variable_any changed;
    Clock::Date date;
    std::chrono::nanoseconds elapsed{0};
    // Deadlines (in elapsed time) of the sleeps not yet due, by sleeper.
    std::map<std::uint64_t, std::chrono::nanoseconds> pending;
    std::uint64_t nextSleeper = 0;
    std::function<void()> observer;
    bool sleep(std::chrono::nanoseconds duration, std::stop_token stop);
    void notifyObserver();
  };
  std::shared_ptr<Core> core_;
};
