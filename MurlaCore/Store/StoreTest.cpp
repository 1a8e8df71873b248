/*
 * Drives a small counter feature through Store and TestStore to pin down the order of actions,
 * cancellation, lifetime, dependencies and child scoping. With Store, the test owns a
 * ManualExecutor and runs the posted jobs itself, so it decides when an effect's action gets
 * reduced. With TestStore, it states the expected state changes and received actions, and anything
 * left unstated is a failure. Effect bodies run on real threads, so a test that moves a TestClock
 * by hand first spins until the body is asleep on it. The last tests check the clocks themselves.
 */
#include "MurlaCore/Store/Store.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport/ManualExecutor.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestStore.h"

using namespace std::chrono_literals;

namespace {

// A small feature that exercises every kind of effect.
struct Counter {
  struct State {
    int count = 0;
    std::vector<std::string> log;
    bool operator==(const State&) const = default;
  };
  struct increment {
    bool operator==(const increment&) const = default;
  };
  struct note {
    std::string text;
    bool operator==(const note&) const = default;
  };
  struct sendTwo {  // two sends in one merge
    bool operator==(const sendTwo&) const = default;
  };
  struct countTo {  // an effect that sends 1..n from its thread
    int n;
    bool operator==(const countTo&) const = default;
  };
  struct startTicking {  // sends tick every second until cancelled
    bool operator==(const startTicking&) const = default;
  };
  struct tick {
    bool operator==(const tick&) const = default;
  };
  struct stopTicking {
    bool operator==(const stopTicking&) const = default;
  };
  struct startAndCancelAtOnce {  // a run under an id and a send whose reduction cancels that id
    bool operator==(const startAndCancelAtOnce&) const = default;
  };
  using Action = std::variant<increment, note, sendTwo, countTo, startTicking, tick, stopTicking, startAndCancelAtOnce>;
  enum class CancelID { ticking };

  // Each branch returns its own effect, so the lambda names Effect<Action> as its return type. The
  // final else takes what no earlier branch matched, startAndCancelAtOnce; a new case added to the
  // variant without a branch would land there too.
  static Effect<Action> reduce(State& state, const Action& action) {
    return std::visit(
        [&](const auto& a) -> Effect<Action> {
          using A = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<A, increment>) {
            ++state.count;
            return Effect<Action>::none();
          } else if constexpr (std::is_same_v<A, note>) {
            state.log.push_back(a.text);
            return Effect<Action>::none();
          } else if constexpr (std::is_same_v<A, sendTwo>) {
            return Effect<Action>::merge(Effect<Action>::send(note{"first"}), Effect<Action>::send(note{"second"}));
          } else if constexpr (std::is_same_v<A, countTo>) {
            // n is copied into the body because the body runs on its own thread after the reducer
            // has returned, when the action may be gone. With n = 0 the loop sends nothing.
            return Effect<Action>::run([n = a.n](EffectContext<Action>& ctx) {
              for (int i = 1; i <= n; ++i) ctx.send(note{std::to_string(i)});
            });
          } else if constexpr (std::is_same_v<A, startTicking>) {
            // sleep() answers false once a stop is requested, which ends the loop and lets the
            // thread be joined. The true passed with the id makes a second start cancel the
            // ticking already running under it.
            return Effect<Action>::run([](EffectContext<Action>& ctx) {
                     while (ctx.sleep(1s)) ctx.send(tick{});
                   })
                .cancellable(CancelID::ticking, true);
          } else if constexpr (std::is_same_v<A, tick>) {
            ++state.count;
            return Effect<Action>::none();
          } else if constexpr (std::is_same_v<A, stopTicking>) {
            return Effect<Action>::cancel(CancelID::ticking);
          } else {
            // The run comes first in the merge, so it is registered under the id before
            // stopTicking is reduced and the cancel finds it. Bodies are launched only after the
            // queue of immediate sends is empty, and by then this one is already stopped. It needs
            // no cancelling of an earlier run, so the flag is left out.
            return Effect<Action>::merge(
                Effect<Action>::run([](EffectContext<Action>& ctx) { ctx.send(note{"must not run"}); })
                    .cancellable(CancelID::ticking),
                Effect<Action>::send(stopTicking{}));
          }
        },
        action);
  }
};

using TestCounter = TestStore<Counter::State, Counter::Action>;

// Sleeps in effects then follow the test's clock instead of real time. Callers declare the clock
// before the store, so it is still there while the store's destructor joins the effect threads.
Dependencies withClock(const TestClock& clock) {
  Dependencies dependencies;
  dependencies.set(clock.record());
  return dependencies;
}

TEST(StoreTest, SendsOfOneMergeAreReducedAtOnceInOrderBeforeObserversHear) {
  ManualExecutor main;
  Store<Counter::State, Counter::Action> store(Counter::State{}, &Counter::reduce, main);
  std::vector<std::vector<std::string>> seen;
  auto subscription = store.observe([&](const Counter::State& s) { seen.push_back(s.log); });
  store.send(Counter::sendTwo{});
  EXPECT_EQ(store.state().log, (std::vector<std::string>{"first", "second"}));
  // Immediate sends wait in the store's own queue and never pass through the executor, so the
  // state is complete before any job is run.
  EXPECT_EQ(main.pending(), 0u);
  // One notification covers all three reductions: sendTwo and its two notes.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 2u);
}

// A view that closes another view in its observer (the other's subscription ends with it) must not hear
// the other called afterwards in the same notification: its captures are gone by then.
TEST(StoreTest, ObserverRemovedDuringANotificationIsNotCalledInIt) {
  ManualExecutor main;
  Store<Counter::State, Counter::Action> store(Counter::State{}, &Counter::reduce, main);
  std::vector<std::string> calls;
  auto closed = std::make_unique<int>(0);
  // Declared ahead of the observers because their lambdas capture these by reference and cancel or
  // fill them while a notification is under way.
  Subscription second;
  Subscription added;
  Subscription self;
  auto first = store.observe([&](const Counter::State&) {
    calls.push_back("first");
    closed.reset();
    second.cancel();
    // The observers get the ids 0, 1 and 2, so a notification that starts now stops before id 3,
    // the one given here. The check keeps the second notification from registering another.
    if (!added) added = store.observe([&](const Counter::State&) { calls.push_back("added"); });
  });
  // The raw pointer is taken at registration, while the int still exists; capturing the owner by
  // reference would only show a null pointer later.
  second = store.observe([&, counter = closed.get()](const Counter::State&) {
    calls.push_back("second");
    ++*counter;  // freed by the first observer: a call after the removal reads freed memory
  });
  self = store.observe([&](const Counter::State&) {
    calls.push_back("self");
    self.cancel();  // ends its own subscription while it runs
  });
  store.send(Counter::increment{});
  // Id 1 was erased during the call to id 0, so the search for the next higher id lands on 2.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self"}));
  calls.clear();
  store.send(Counter::increment{});
  // Only ids 0 and 3 are left: self ended its subscription in the first round, and added is now
  // below the limit.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(StoreTest, EffectActionsArriveOnTheMainExecutorInTheOrderSent) {
  ManualExecutor main;
  Store<Counter::State, Counter::Action> store(Counter::State{}, &Counter::reduce, main);
  store.send(Counter::countTo{5});
  // The effect's thread posts in its own time, so each step waits for a job, up to five seconds,
  // instead of expecting all five to be queued already. ASSERT ends the test at the first one
  // missing.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(main.runOneWaiting(5s));
  EXPECT_EQ(store.state().log, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST(StoreTest, CancelledEffectSendsNothingMoreEvenWhatWasAlreadyQueued) {
  TestClock clock;
  ManualExecutor main;
  Store<Counter::State, Counter::Action> store(Counter::State{}, &Counter::reduce, main, withClock(clock));
  store.send(Counter::startTicking{});
  while (clock.pendingSleepers() == 0) std::this_thread::yield();
  // Advancing before the body sleeps would start its second from the later time; no tick would
  // then come due and the wait below would not end.
  clock.advance(1s);
  // The tick is on its way to the main thread; the cancel overtakes it.
  while (main.pending() == 0) std::this_thread::yield();
  store.send(Counter::stopTicking{});
  // The queued job checks its task's stop flag when it runs, not when it was posted, so the tick
  // is dropped without reaching the reducer.
  main.runAll();
  EXPECT_EQ(store.state().count, 0);
}

TEST(StoreTest, EffectCancelledInTheStepThatStartedItNeverRuns) {
  TestCounter store(Counter::State{}, &Counter::reduce);
  store.send(Counter::startAndCancelAtOnce{});
  // The cancelling action was sent by the effect, so TestStore wants it asserted like any other
  // received action.
  store.receive(Counter::stopTicking{});
  // finish() fails on "must not run" if the body ran.
}

TEST(StoreTest, TheHandleOfASendCancelsWhatThatSendStartedOnly) {
  TestClock clock;
  ManualExecutor main;
  Store<Counter::State, Counter::Action> store(Counter::State{}, &Counter::reduce, main, withClock(clock));
  EffectHandle ticking = store.send(Counter::startTicking{});
  while (clock.pendingSleepers() == 0) std::this_thread::yield();
  // An increment starts no effect, so this handle's list is empty and cancelling it stops nothing.
  store.send(Counter::increment{}).cancel();  // another send's handle: the ticking goes on
  clock.advance(1s);
  ASSERT_TRUE(main.runOneWaiting(5s));
  // One from the increment and one from the tick.
  EXPECT_EQ(store.state().count, 2);
  while (clock.pendingSleepers() == 0) std::this_thread::yield();
  ticking.cancel();
  clock.advance(1s);
  main.runAll();
  // Even a tick that slipped out around the cancel would leave the count at 2, since its job finds
  // the task stopped.
  EXPECT_EQ(store.state().count, 2);
}

TEST(StoreTest, DestroyingTheStoreStopsLongRunningEffects) {
  ManualExecutor main;
  TestClock clock;
  // Lives outside the inner block because the body writes it while the store is being destroyed.
  // The destructor joins the thread, so the value is final when it is read after the block.
  std::atomic<bool> stopped{false};
  {
    auto reduce = [&](Counter::State&, const Counter::Action&) {
      return Effect<Counter::Action>::run([&](EffectContext<Counter::Action>& ctx) {
        // Blocks until the store's destructor requests the stop; without that request the join
        // would wait forever.
        ctx.waitUntilCancelled();
        stopped = true;
      });
    };
    Store<Counter::State, Counter::Action> store(Counter::State{}, reduce, main, withClock(clock));
    store.send(Counter::increment{});
  }
  EXPECT_TRUE(stopped);
}

TEST(StoreTest, ReducersAndEffectsSeeTheStoresDependencies) {
  // The type itself is the key under which the client is stored and looked up, so a local struct
  // is enough.
  struct Greeting {
    Operation<std::string()> text{"Greeting.text"};
  };
  Dependencies dependencies;
  Greeting greeting;
  greeting.text = [] { return std::string("hello"); };
  dependencies.set(greeting);
  auto reduce = [](Counter::State& state, const Counter::Action& action) -> Effect<Counter::Action> {
    if (std::holds_alternative<Counter::note>(action)) {
      state.log.push_back(std::get<Counter::note>(action).text);
      return Effect<Counter::Action>::none();
    }
    // Reached by every action but note. The lookup works here because the store opens a
    // DependencyScope around the reducer call; the body below makes the same lookup from its own
    // thread.
    state.log.push_back(currentDependencies().get<Greeting>().text());
    return Effect<Counter::Action>::run([](EffectContext<Counter::Action>& ctx) {
      ctx.send(Counter::note{currentDependencies().get<Greeting>().text() + " again"});
    });
  };
  TestStore<Counter::State, Counter::Action> store(Counter::State{}, reduce, dependencies);
  store.send(Counter::increment{}, [](Counter::State& s) { s.log = {"hello"}; });
  // The note sent by the effect goes through the reducer's first branch, which appends its text to
  // the "hello" already there.
  store.receive(Counter::note{"hello again"}, [](Counter::State& s) { s.log.push_back("hello again"); });
}

// A parent holding the counter as a child feature.
// GCC 12 at -O2 takes the child action moved into the parent's variant for uninitialised in some inlining
// contexts (it depends on what else the translation unit holds): a false warning inside <variant>.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct Parent {
  struct State {
    Counter::State counter;
    int parentOnly = 0;
    bool operator==(const State&) const = default;
  };
  // Shares its name with the State field: the type wraps a child action, the field holds the
  // child's state.
  struct counter {
    Counter::Action action;
    bool operator==(const counter&) const = default;
  };
  struct bump {
    bool operator==(const bump&) const = default;
  };
  using Action = std::variant<counter, bump>;

  // A child action changes only state.counter, and whatever its effect sends comes back wrapped in
  // counter, so it is routed to the child again. The fall-through handles bump, the one other
  // case.
  static Effect<Action> reduce(State& state, const Action& action) {
    if (const auto* child = std::get_if<counter>(&action))
      return scopeReducer<Action>(state.counter, child->action, &Counter::reduce,
                                  [](Counter::Action a) { return Action{counter{std::move(a)}}; });
    ++state.parentOnly;
    return Effect<Action>::none();
  }
};
#pragma GCC diagnostic pop

TEST(StoreTest, ChildFeatureIsScopedByItsStateFieldAndActionCase) {
  TestStore<Parent::State, Parent::Action> store(Parent::State{}, &Parent::reduce);
  store.send(Parent::counter{Counter::countTo{1}});
  // The child's body sends note{"1"} knowing nothing of the parent; the wrapping seen here is
  // added by scopeReducer's mapping.
  store.receive(Parent::counter{Counter::note{"1"}}, [](Parent::State& s) { s.counter.log = {"1"}; });
  store.send(Parent::bump{}, [](Parent::State& s) { s.parentOnly = 1; });
}

TEST(StoreTest, ScopedViewReadsTheChildAndSendsThroughTheParent) {
  ManualExecutor main;
  Store<Parent::State, Parent::Action> store(Parent::State{}, &Parent::reduce, main);
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // view would hand out a reference to a temporary.
  auto child = store.view().scope<Counter::State, Counter::Action>(
      [](const Parent::State& s) -> const Counter::State& { return s.counter; },
      [](Counter::Action a) { return Parent::Action{Parent::counter{std::move(a)}}; });
  int observed = 0;
  auto subscription = child.observe([&](const Counter::State& s) { observed = s.count; });
  child.send(Counter::increment{});
  EXPECT_EQ(child.state().count, 1);
  // Starts at 0, so a 1 shows that the parent's notification reached the child observer with the
  // narrowed state.
  EXPECT_EQ(observed, 1);
}

TEST(TestStoreTest, AdvancingTheClockWakesSleepingEffects) {
  TestCounter store(Counter::State{}, &Counter::reduce);
  store.send(Counter::startTicking{});
  store.advance(1s);
  store.receive(Counter::tick{}, [](Counter::State& s) { s.count = 1; });
  // The loop has one sleep pending at a time, so this longer step yields a single tick, not two.
  store.advance(2s);
  store.receive(Counter::tick{}, [](Counter::State& s) { s.count = 2; });
  store.advance(500ms);  // not due: the loop slept again at 2 s
  // Ends the loop, as an effect still in flight when the store is finished counts as a failure.
  store.send(Counter::stopTicking{});
}

TEST(TestStoreTest, RestartingUnderTheSameIdCancelsTheRunningEffect) {
  TestCounter store(Counter::State{}, &Counter::reduce);
  store.send(Counter::startTicking{});
  // Starts a second loop under the same id, which stops the first. If both lived on, the advance
  // would bring two ticks and the second would be left unasserted.
  store.send(Counter::startTicking{});
  store.advance(1s);
  store.receive(Counter::tick{}, [](Counter::State& s) { s.count = 1; });  // one tick: one effect left
  store.send(Counter::stopTicking{});
}

// Each case makes one mistake and keeps everything else right, because EXPECT_NONFATAL_FAILURE
// wants exactly one failure whose text contains the message. Each store is local to its lambda, so
// failures raised on its destruction fall inside the checked statement.
TEST(TestStoreTest, FailsOnWhatWasNotAsserted) {
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"state change", [] { TestCounter s(Counter::State{}, &Counter::reduce); s.send(Counter::increment{}); },
       "Unasserted state change"},
      {"wrong state", [] {
         TestCounter s(Counter::State{}, &Counter::reduce);
         // The reducer gives 1, so the expected 2 does not match.
         s.send(Counter::increment{}, [](Counter::State& st) { st.count = 2; });
       }, "State after sending"},
      {"received action", [] { TestCounter s(Counter::State{}, &Counter::reduce); s.send(Counter::countTo{1}); },
       "never asserted"},
      {"sent at once", [] { TestCounter s(Counter::State{}, &Counter::reduce); s.send(Counter::sendTwo{}); },
       "never asserted"},
      {"wrong action", [] {
         TestCounter s(Counter::State{}, &Counter::reduce);
         s.send(Counter::countTo{1});
         // The state given is the true one after note{"1"}; only the action is wrong, which keeps
         // the failure count at one.
         s.receive(Counter::note{"2"}, [](Counter::State& st) { st.log = {"1"}; });
       }, "unexpected action"},
      {"effect in flight", [] { TestCounter s(Counter::State{}, &Counter::reduce); s.send(Counter::startTicking{}); },
       "still in flight"},
      {"sending over received", [] {
         TestCounter s(Counter::State{}, &Counter::reduce);
         s.send(Counter::sendTwo{});
         s.send(Counter::increment{}, [](Counter::State& st) { st.count = 1; });
         // Discards the two waiting notes, which would otherwise add a "never asserted" failure to
         // the expected one.
         s.skipReceivedActions();
       }, "while received actions wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NONFATAL_FAILURE(c.run(), c.message);
  }
}

TEST(TestClockTest, StopRequestWakesASleeperEarly) {
  TestClock clock;
  auto record = clock.record();
  std::stop_source stop;
  // Starts at -1 so that a sleep that never answered differs from 0 (stopped) and 1 (slept to the
  // end).
  std::atomic<int> result{-1};
  std::thread sleeper([&] { result = record.sleep(10s, stop.get_token()) ? 1 : 0; });
  while (clock.pendingSleepers() == 0) std::this_thread::yield();
  clock.advance(9s);
  // Nine of the ten seconds have passed, so only the stop request can end this sleep.
  EXPECT_EQ(clock.pendingSleepers(), 1u);
  stop.request_stop();
  sleeper.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(clock.pendingSleepers(), 0u);
  EXPECT_EQ(record.now(), clock.now());
}

TEST(ClockTest, LiveSleepEndsAtOnceWhenStopped) {
  auto clock = Clock::live();
  std::stop_source stop;
  // Requested before the sleep begins, so the sleep must notice a stop that is already set;
  // missing it would hold the test for an hour.
  stop.request_stop();
  EXPECT_FALSE(clock.sleep(std::chrono::hours(1), stop.get_token()));
  // A sleep of no length with no stop requested counts as completed, not as cancelled.
  EXPECT_TRUE(clock.sleep(0ns, std::stop_source().get_token()));
}

}  // namespace
