#pragma once
// What a reducer returns: a description of work, not the work itself. The store carries it out.
//
//   Effect<A>::none()                 nothing
//   Effect<A>::send(action)           the action is reduced right after the current one, before anything
//                                     else (two sends in one merge arrive in list order)
//   Effect<A>::run(body)              body(EffectContext<A>&) runs on a thread of its own, off the main
//                                     thread; ctx.send(action) delivers to the main thread in order
//   Effect<A>::cancel(id)             stops every running effect registered under id
//   Effect<A>::merge(a, b, ...)       all of them, started in list order
//   effect.cancellable(id, inFlight)  registers every run of the effect under id; with inFlight, first
//                                     cancels what already runs under id
//   effect.map<Parent>(embed)         a child feature's effect as its parent's (for scoping)
//
// Identifiers are values of a feature's CancelID enumeration. Cancelling asks the body to stop through
// its std::stop_token; whatever it sends afterwards is dropped, even an action already on its way to
// the main thread. Bodies capture values, never references into the state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "MurlaCore/Shared/Dependencies.h"

// One effect identifier: the enumeration's type and value, so identifiers of two features never meet.
class CancelKey {
 public:
  template <class E>
    requires std::is_enum_v<E>
  CancelKey(E value)  // NOLINT: implicit on purpose, reducers pass CancelID values directly
      : type_(typeid(E)), value_(static_cast<std::int64_t>(value)) {}

  bool operator==(const CancelKey&) const = default;
  std::size_t hash() const { return type_.hash_code() * 31 + static_cast<std::size_t>(value_); }

 private:
  std::type_index type_;
  std::int64_t value_;
};

// What a running effect body sees, whatever its action type. Blocking calls made here count as idle for
// the test store (a sleep on the clock, a wait for cancellation).
class TaskContext {
 public:
  virtual ~TaskContext() = default;
  virtual std::stop_token stopToken() const = 0;
  bool isCancelled() const { return stopToken().stop_requested(); }
  // Sleeps on the injected Clock; answers false when cancelled before the time passed.
  virtual bool sleep(std::chrono::nanoseconds duration) const = 0;
  // Returns once the effect is cancelled (for effects that only keep a registration alive).
  virtual void waitUntilCancelled() const = 0;
  // The store's dependencies (also what currentDependencies() answers on this thread).
  virtual const Dependencies& dependencies() const = 0;
};

template <class Action>
class EffectContext {
 public:
  using Sender = std::function<void(Action)>;
  EffectContext(const TaskContext& task, Sender sender) : task_(task), send_(std::move(sender)) {}

  // Thread-safe and non-blocking. Dropped once the effect is cancelled.
  void send(Action action) const { send_(std::move(action)); }
  // A copy of send that stays valid after the body returns (for callbacks registered elsewhere).
  const Sender& sender() const { return send_; }
  std::stop_token stopToken() const { return task_.stopToken(); }
  bool isCancelled() const { return task_.isCancelled(); }
  bool sleep(std::chrono::nanoseconds duration) const { return task_.sleep(duration); }
  void waitUntilCancelled() const { task_.waitUntilCancelled(); }
  const Dependencies& dependencies() const { return task_.dependencies(); }
  const TaskContext& task() const { return task_; }

 private:
  const TaskContext& task_;
  Sender send_;
};

template <class Action>
class [[nodiscard]] Effect {
 public:
  using Body = std::function<void(EffectContext<Action>&)>;
  struct Send {
    Action action;
  };
  struct Run {
    Body body;
    std::optional<CancelKey> id;
    bool cancelInFlight = false;
  };
  struct Cancel {
    CancelKey id;
  };
  using Part = std::variant<Send, Run, Cancel>;

  Effect() = default;

  static Effect none() { return {}; }
  static Effect send(Action action) { return Effect(Send{std::move(action)}); }
  static Effect run(Body body) { return Effect(Run{std::move(body), std::nullopt, false}); }
  static Effect cancel(CancelKey id) { return Effect(Cancel{id}); }

  template <class... Effects>
  static Effect merge(Effects&&... effects) {
    Effect merged;
    (merged.append(std::forward<Effects>(effects)), ...);
    return merged;
  }
  static Effect merge(std::vector<Effect> effects) {
    Effect merged;
    for (auto& effect : effects) merged.append(std::move(effect));
    return merged;
  }

  Effect cancellable(CancelKey id, bool cancelInFlight = false) && {
    for (auto& part : parts_) {
      if (auto* run = std::get_if<Run>(&part)) {
        run->id = id;
        run->cancelInFlight = cancelInFlight;
      }
    }
    return std::move(*this);
  }

  template <class Parent>
  Effect<Parent> map(std::function<Parent(Action)> embed) && {
    std::vector<typename Effect<Parent>::Part> mapped;
    for (auto& part : parts_) {
      if (auto* send = std::get_if<Send>(&part)) {
        mapped.emplace_back(typename Effect<Parent>::Send{embed(std::move(send->action))});
      } else if (auto* run = std::get_if<Run>(&part)) {
        auto body = [child = std::move(run->body), embed](EffectContext<Parent>& parent) {
          EffectContext<Action> context(parent.task(),
                                        [send = parent.sender(), embed](Action a) { send(embed(std::move(a))); });
          child(context);
        };
        mapped.emplace_back(typename Effect<Parent>::Run{std::move(body), run->id, run->cancelInFlight});
      } else {
        mapped.emplace_back(typename Effect<Parent>::Cancel{std::get<Cancel>(part).id});
      }
    }
    return Effect<Parent>::fromParts(std::move(mapped));
  }

  bool isNone() const { return parts_.empty(); }
  const std::vector<Part>& parts() const { return parts_; }
  std::vector<Part> takeParts() && { return std::move(parts_); }
  static Effect fromParts(std::vector<Part> parts) {
    Effect effect;
    effect.parts_ = std::move(parts);
    return effect;
  }

 private:
  explicit Effect(Part part) { parts_.push_back(std::move(part)); }
  void append(Effect effect) {
    for (auto& part : effect.parts_) parts_.push_back(std::move(part));
  }

  std::vector<Part> parts_;
};
