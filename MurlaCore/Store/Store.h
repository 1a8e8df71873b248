#pragma once
// The store: one feature's state, its reducer, and the effects the reducer asks for.
//
// A feature is a State value, an Action (a std::variant of case structs), a CancelID enumeration and
//   static Effect<Action> reduce(State& state, const Action& action);
// The reducer changes the state in place and returns one Effect (Effect.h). It runs on the main thread,
// does no I/O and calls no client: clients and the clock are read from currentDependencies() and handed
// to effect bodies, which run off the main thread and send actions back.
//
//   ManualExecutor main;                          // or QtMainExecutor in the application
//   Dependencies dependencies;                    // clients, Clock
//   Store<Feature::State, Feature::Action> store(Feature::State{}, &Feature::reduce, main, dependencies);
//   store.send(Feature::hotKeyPressed{});
//   EffectHandle task = store.send(Feature::task{});   // later: task.cancel() ends what that send started
//
// Order: send() reduces the action, then at once every action its effect sends with Effect::send (in
// order, depth first), then launches the effect bodies that were not cancelled meanwhile, then tells the
// observers. Actions an effect body sends reach the main executor in the order the body sent them and
// are reduced there, one at a time; an action from an effect cancelled before its turn is dropped.
// send() may be called from an observer or a reducer's caller while a send is in progress: the action
// waits its turn instead of re-entering the reducer.
//
// Children: a parent State holds the child's State as a field and its Action has one case carrying the
// child's Action. The parent's reducer hands that case to scopeReducer(); views take a StoreView, and
// StoreView::scope() narrows it to the child's state and action.
//
// Lifetime: destroying the store cancels every effect and waits for their threads; actions still queued
// on the main executor are dropped. All members except the constructor's executor must be used on the
// main thread.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "MurlaCore/Shared/Dependencies.h"
#include "MurlaCore/Shared/Subscription.h"
#include "MurlaCore/Store/DependencyScope.h"
#include "MurlaCore/Store/Effect.h"
#include "MurlaCore/Store/EffectPlan.h"
#include "MurlaCore/Store/EffectTasks.h"
#include "MurlaCore/Store/MainExecutor.h"

template <class State, class Action>
using Reducer = std::function<Effect<Action>(State&, const Action&)>;

// Runs a child reducer for one child action and lifts its effect into the parent's action:
//   [&](const AppFeature::transcription& c) {
//     return scopeReducer<AppFeature::Action>(state.transcription, c.action, &TranscriptionFeature::reduce,
//                                             [](TranscriptionFeature::Action a) {
//                                               return AppFeature::Action{AppFeature::transcription{std::move(a)}};
//                                             });
//   }
template <class ParentAction, class ChildState, class ChildAction, class ChildReduce, class Embed>
Effect<ParentAction> scopeReducer(ChildState& child, const ChildAction& action, ChildReduce&& reduce, Embed embed) {
  return reduce(child, action).template map<ParentAction>(std::function<ParentAction(ChildAction)>(std::move(embed)));
}

// A view's handle on a store, possibly narrowed to a child feature. Cheap to copy; valid as long as the
// store it came from.
template <class State, class Action>
class StoreView {
 public:
  using Observer = std::function<void(const State&)>;
  StoreView(std::function<const State&()> state, std::function<EffectHandle(Action)> send,
            std::function<Subscription(Observer)> observe)
      : state_(std::move(state)), send_(std::move(send)), observe_(std::move(observe)) {}

  const State& state() const { return state_(); }
  EffectHandle send(Action action) const { return send_(std::move(action)); }
  // Called on the main thread after every step that may have changed the state.
  [[nodiscard]] Subscription observe(Observer observer) const { return observe_(std::move(observer)); }

  template <class ChildState, class ChildAction>
  StoreView<ChildState, ChildAction> scope(std::function<const ChildState&(const State&)> toChild,
                                           std::function<Action(ChildAction)> embed) const {
    auto state = state_;
    auto send = send_;
    auto observe = observe_;
    return StoreView<ChildState, ChildAction>(
        [state, toChild] -> const ChildState& { return toChild(state()); },
        [send, embed](ChildAction action) { return send(embed(std::move(action))); },
        [observe, toChild](std::function<void(const ChildState&)> child) {
          return observe([child, toChild](const State& parent) { child(toChild(parent)); });
        });
  }

 private:
  std::function<const State&()> state_;
  std::function<EffectHandle(Action)> send_;
  std::function<Subscription(Observer)> observe_;
};

template <class State, class Action>
class Store {
 public:
  Store(State initial, Reducer<State, Action> reducer, MainExecutor& main, Dependencies dependencies = {})
      : core_(std::make_shared<Core>(std::move(initial), std::move(reducer), main, std::move(dependencies))) {}

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Answers a handle on the effects this action (and what it sent at once) started.
  EffectHandle send(Action action) { return core_->send(std::move(action)); }
  const State& state() const { return core_->state; }
  const Dependencies& dependencies() const { return core_->tasks.dependencies(); }

  [[nodiscard]] Subscription observe(std::function<void(const State&)> observer) {
    return core_->observe(std::move(observer));
  }

  StoreView<State, Action> view() {
    std::weak_ptr<Core> weak = core_;
    Core* core = core_.get();
    return StoreView<State, Action>(
        [core]() -> const State& { return core->state; },
        [weak](Action action) {
          if (auto strong = weak.lock()) return strong->send(std::move(action));
          return EffectHandle();
        },
        [weak](std::function<void(const State&)> observer) {
          if (auto strong = weak.lock()) return strong->observe(std::move(observer));
          return Subscription();
        });
  }

 private:
  struct Core : std::enable_shared_from_this<Core> {
    Core(State initial, Reducer<State, Action> r, MainExecutor& m, Dependencies dependencies)
        : state(std::move(initial)), reducer(std::move(r)), main(m), tasks(std::move(dependencies)) {}

    EffectHandle send(Action action, std::optional<EffectHandle> owner = EffectHandle()) {
      EffectHandle handle = owner.value_or(EffectHandle());
      queue.push_back({std::move(action), std::move(owner)});
      if (busy) return handle;
      busy = true;
      EffectPlan<Action> plan;
      while (!queue.empty()) {
        auto [next, nextOwner] = std::move(queue.front());
        queue.pop_front();
        Effect<Action> effect = [&] {
          DependencyScope scope(tasks.dependencies());
          return reducer(state, next);
        }();
        auto sends = plan.take(std::move(effect), tasks, nextOwner ? &*nextOwner : nullptr);
        for (auto it = sends.rbegin(); it != sends.rend(); ++it) queue.push_front({std::move(*it), nextOwner});
      }
      std::weak_ptr<Core> weak = this->weak_from_this();
      MainExecutor* executor = &main;
      plan.launchAll(tasks, [weak, executor](const EffectTasks::TaskPtr& task, Action action) {
        executor->post([weak, task, action = std::move(action)]() mutable {
          if (EffectTasks::isCancelled(task)) return;
          if (auto core = weak.lock()) core->send(std::move(action), std::nullopt);
        });
      });
      busy = false;
      notifyObservers();
      return handle;
    }

    // An observer may end its own or another observer's subscription (a view that closes a child view),
    // or add one: each is looked up again before its call, so one removed meanwhile is not called, and
    // one added meanwhile waits for the next step. The call runs on a copy, as the observer may erase
    // itself while it runs.
    void notifyObservers() {
      const std::uint64_t end = nextObserver;
      for (auto it = observers.begin(); it != observers.end() && it->first < end;) {
        const std::uint64_t id = it->first;
        auto observer = it->second;
        observer(state);
        it = observers.upper_bound(id);
      }
    }

    Subscription observe(std::function<void(const State&)> observer) {
      const auto id = nextObserver++;
      observers.emplace(id, std::move(observer));
      std::weak_ptr<Core> weak = this->weak_from_this();
      return Subscription([weak, id] {
        if (auto core = weak.lock()) core->observers.erase(id);
      });
    }

    State state;
    Reducer<State, Action> reducer;
    MainExecutor& main;
    // Actions waiting their turn, each with the handle of the send that caused it (none for actions of
    // running effects).
    std::deque<std::pair<Action, std::optional<EffectHandle>>> queue;
    bool busy = false;
    std::map<std::uint64_t, std::function<void(const State&)>> observers;
    std::uint64_t nextObserver = 0;
    EffectTasks tasks;  // last: destroyed (threads joined) first
  };

  std::shared_ptr<Core> core_;
};
