/*
 * Keeps a clock whose time moves only when a test moves it, with sleepers on other threads waiting
 * for that. The date and the elapsed time are separate: advance() moves both, while setNow()
 * changes the date alone and wakes nobody. The state lives in a shared Core under one mutex, and
 * the observer is told when sleepers are added or removed.
 */
#include "TestSupport/TestClock.h"

#include <utility>

TestClock::TestClock() : core_(std::make_shared<Core>()) {
  core_->date = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1);
}

Clock TestClock::record() const {
  Clock clock;
  // The callbacks hold the Core itself, so they stay valid after the TestClock is gone.
  clock.now = [core = core_] {
    std::lock_guard lock(core->mutex);
    return core->date;
  };
  clock.sleep = [core = core_](std::chrono::nanoseconds duration, std::stop_token stop) {
    return core->sleep(duration, std::move(stop));
  };
  return clock;
}

Clock::Date TestClock::now() const {
  std::lock_guard lock(core_->mutex);
  return core_->date;
}

void TestClock::setNow(Clock::Date date) {
  std::lock_guard lock(core_->mutex);
  core_->date = date;
}

void TestClock::advance(std::chrono::nanoseconds duration) {
  bool woke = false;
  {
    std::lock_guard lock(core_->mutex);
    core_->date += std::chrono::duration_cast<Clock::Date::duration>(duration);
    core_->elapsed += duration;
    // Due sleepers stop counting as pending here, not when their thread runs, so that a second
    // advance() right after this one waits for them to go back to sleep or finish.
    for (auto it = core_->pending.begin(); it != core_->pending.end();) {
      if (it->second <= core_->elapsed) {
        it = core_->pending.erase(it);
        woke = true;
      } else {
        ++it;
      }
    }
  }
  core_->changed.notify_all();
  if (woke) core_->notifyObserver();
}

std::size_t TestClock::pendingSleepers() const {
  std::lock_guard lock(core_->mutex);
  return core_->pending.size();
}

void TestClock::setObserver(std::function<void()> observer) {
  std::lock_guard lock(core_->mutex);
  core_->observer = std::move(observer);
}

bool TestClock::Core::sleep(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::unique_lock lock(mutex);
  const auto deadline = elapsed + duration;
  if (elapsed >= deadline) return !stop.stop_requested();
  const auto id = nextSleeper++;
  pending.emplace(id, deadline);
  // Released because notifyObserver() takes the same mutex, as would an observer calling
  // pendingSleepers(). An advance() in this gap is not lost, since the wait tests `elapsed` before
  // blocking.
  lock.unlock();
  notifyObserver();
  lock.lock();
  // A stop request ends the wait too; the result is then false unless the deadline has been
  // reached as well.
  const bool due = changed.wait(lock, stop, [&] { return elapsed >= deadline; });
  const bool wasPending = pending.erase(id) > 0;  // false when advance() already counted it as due
  lock.unlock();
  if (wasPending) notifyObserver();
  return due;
}

void TestClock::Core::notifyObserver() {
  std::function<void()> copy;
  {
    std::lock_guard lock(mutex);
    copy = observer;
  }
  if (copy) copy();
}
