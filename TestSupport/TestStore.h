#pragma once
// A store for reducer tests. Every state change and every action an effect sends must be asserted, in
// order; anything left unasserted fails the test.
//
//   Dependencies deps;                        // the clients the test needs; a TestClock is added
//   deps.set(fakeRecording);
//   TestStore<F::State, F::Action> store(F::State{}, &F::reduce, deps);
//   store.send(F::startRecording{}, [](F::State& s) { s.isRecording = true; });
//   store.receive(F::previewUpdated{"hello"}, [](F::State& s) { s.previewText = "hello"; });
//   store.advance(1200ms);                    // moves the TestClock once every effect sleeps or is done
//   store.receive(F::dismissPreview{}, ...);
//
// send(action, expect): reduces the action; expect gets a copy of the state from before and must turn it
//   into the state after (omit it when nothing may change). Fails while received actions wait unasserted.
//   Answers the handle on the effects it started, as Store::send does.
// receive(action, expect): takes the next action an effect sent (waiting for effect threads, up to
//   `timeout` of real time, which is only a safety limit), compares it, reduces it and checks the state
//   the same way. Actions sent at once (Effect::send) are reduced right away, as the real store does, and
//   are received with the state they produced.
// finish() (also run by the destructor): waits for the effects to finish or fall asleep, then fails on
//   every action not received and every effect still in flight, and cancels those.
//
// Effects run on real threads exactly as in Store; only time is simulated. State and Action need ==.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <variant>

#include "MurlaCore/Shared/Dependencies.h"
#include "MurlaCore/Store/Clock.h"
#include "MurlaCore/Store/DependencyScope.h"
#include "MurlaCore/Store/EffectPlan.h"
#include "MurlaCore/Store/EffectTasks.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/TestClock.h"

namespace TestStoreDetail {
inline std::string demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

template <class Action>
std::string describe(const Action& action) {
  if constexpr (requires { action.index(); }) {
    return std::visit([](const auto& value) { return demangle(typeid(value).name()) + " " + ::testing::PrintToString(value); },
                      action);
  } else {
    return ::testing::PrintToString(action);
  }
}

inline Dependencies withClock(Dependencies dependencies, const TestClock& clock) {
  if (!dependencies.has<Clock>()) dependencies.set(clock.record());
  return dependencies;
}
}  // namespace TestStoreDetail

template <class State, class Action>
class TestStore {
 public:
  using Expect = std::function<void(State&)>;
  std::chrono::milliseconds timeout{2000};

  TestStore(State initial, Reducer<State, Action> reducer, Dependencies dependencies = {})
      : state_(std::move(initial)),
        reducer_(std::move(reducer)),
        tasks_(TestStoreDetail::withClock(std::move(dependencies), clock_)) {
    tasks_.setObserver([this] { changed(); });
    clock_.setObserver([this] { changed(); });
  }

  ~TestStore() {
    finish();
    tasks_.setObserver(nullptr);
    clock_.setObserver(nullptr);
  }

  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  const State& state() const { return state_; }
  TestClock& clock() { return clock_; }
  const Dependencies& dependencies() const { return tasks_.dependencies(); }

  EffectHandle send(Action action, Expect expect = nullptr,
                    std::source_location where = std::source_location::current()) {
    if (auto waiting = unreceived(); !waiting.empty())
      fail(where, "Sent " + TestStoreDetail::describe(action) + " while received actions wait unasserted:" + waiting);
    const State before = state_;
    EffectHandle handle;
    const State after = reduce(std::move(action), &handle);
    check(where, before, after, expect, "sending");
    return handle;
  }

  void receive(Action expected, Expect expect = nullptr, std::source_location where = std::source_location::current()) {
    auto entry = next();
    if (!entry) {
      fail(where, "Expected to receive " + TestStoreDetail::describe(expected) + ", but no action arrived (" +
                      std::to_string(tasks_.active()) + " effect(s) in flight)");
      return;
    }
    if (!(entry->action == expected))
      fail(where, "Received an unexpected action.\n  expected: " + TestStoreDetail::describe(expected) +
                      "\n  received: " + TestStoreDetail::describe(entry->action));
    if (!entry->after) {
      entry->before = state_;
      entry->after = reduce(entry->action);
    }
    check(where, *entry->before, *entry->after, expect, "receiving");
  }

  // Waits until every effect has finished or sleeps on the clock, then moves the clock.
  void advance(std::chrono::nanoseconds duration, std::source_location where = std::source_location::current()) {
    if (!waitUntilQuiet()) fail(where, "An effect kept running (not asleep on the clock) before advancing time");
    clock_.advance(duration);
  }

  // Waits until every effect has finished, or sleeps on the clock, or waits to be cancelled; cancelled
  // effects must have finished.
  bool waitUntilQuiet() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return tasks_.stopping() == 0 &&
             tasks_.active() == tasks_.waitingForCancellation() + clock_.pendingSleepers();
    });
  }

  // Drops every received action without asserting it.
  void skipReceivedActions() {
    std::lock_guard lock(mutex_);
    received_.clear();
  }

  // Cancels the effects that are still running (long-running ones such as monitors).
  void cancelInFlightEffects() {
    tasks_.cancelAll();
    waitUntilDone();
  }

  void finish(std::source_location where = std::source_location::current()) {
    if (finished_) return;
    finished_ = true;
    waitUntilQuiet();
    if (const auto running = tasks_.active(); running > 0) {
      fail(where, std::to_string(running) +
                      " effect(s) still in flight at the end of the test; cancel them or call cancelInFlightEffects()");
      tasks_.cancelAll();
      waitUntilDone();
    }
    if (auto waiting = unreceived(); !waiting.empty()) fail(where, "Actions received but never asserted:" + waiting);
  }

 private:
  struct Entry {
    Action action;
    std::optional<State> before;  // present for actions already reduced (sent at once)
    std::optional<State> after;
    EffectTasks::TaskPtr task;    // the sending effect; none for actions sent at once
  };

  // Reduces the action and, at once, what its effect sends; answers the state after the first reduction.
  State reduce(Action first, const EffectHandle* owner = nullptr) {
    EffectPlan<Action> plan;
    std::deque<Action> queue{std::move(first)};
    std::deque<Entry> cascade;
    std::optional<State> afterFirst;
    while (!queue.empty()) {
      Action action = std::move(queue.front());
      queue.pop_front();
      std::optional<State> before;
      if (afterFirst) before = state_;
      Effect<Action> effect = [&] {
        DependencyScope scope(tasks_.dependencies());
        return reducer_(state_, action);
      }();
      auto sends = plan.take(std::move(effect), tasks_, owner);
      queue.insert(queue.begin(), std::make_move_iterator(sends.begin()), std::make_move_iterator(sends.end()));
      if (afterFirst) cascade.push_back(Entry{std::move(action), std::move(before), state_, nullptr});
      else afterFirst = state_;
    }
    {
      std::lock_guard lock(mutex_);
      received_.insert(received_.begin(), std::make_move_iterator(cascade.begin()), std::make_move_iterator(cascade.end()));
    }
    plan.launchAll(tasks_, [this](const EffectTasks::TaskPtr& task, Action action) {
      {
        std::lock_guard lock(mutex_);
        received_.push_back(Entry{std::move(action), std::nullopt, std::nullopt, task});
      }
      changed_.notify_all();
    });
    return std::move(*afterFirst);
  }

  std::optional<Entry> next() {
    std::unique_lock lock(mutex_);
    std::optional<Entry> found;
    changed_.wait_for(lock, timeout, [&] {
      while (!received_.empty()) {
        Entry entry = std::move(received_.front());
        received_.pop_front();
        if (entry.task && EffectTasks::isCancelled(entry.task)) continue;  // dropped, as the store does
        found = std::move(entry);
        return true;
      }
      return false;
    });
    return found;
  }

  std::string unreceived() {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& entry : received_)
      if (!entry.task || !EffectTasks::isCancelled(entry.task)) text += "\n  " + TestStoreDetail::describe(entry.action);
    return text;
  }

  void check(const std::source_location& where, const State& before, const State& after, const Expect& expect,
             const char* doing) {
    State expected = before;
    if (expect) expect(expected);
    if (expected == after) return;
    fail(where, std::string(expect ? "State after " : "Unasserted state change after ") + doing + ".\n  expected: " +
                    ::testing::PrintToString(expected) + "\n  actual:   " + ::testing::PrintToString(after));
  }

  void waitUntilDone() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return tasks_.active() == 0; });
  }

  void changed() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
  }

  static void fail(const std::source_location& where, const std::string& message) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
  }

  TestClock clock_;
  State state_;
  Reducer<State, Action> reducer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> received_;
  bool finished_ = false;
  EffectTasks tasks_;  // last: destroyed (threads joined) first
};
