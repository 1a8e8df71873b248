#pragma once
// Tests and benchmarks of a feature's views: a store whose reducer records every action the views send
// and takes the state the test sets. The views are checked against states, not against the feature's
// effects (nothing runs). Carrier is an action the views never send; setState() travels in it and is
// not recorded. Needs a QApplication; GUI thread only.
//
//   ViewTestStore<TranscriptionFeature, TranscriptionFeature::audioLevelUpdated> store;
//   TranscriptionView view(store.store.view());
//   store.setState(recordingState);
//   EXPECT_EQ(store.count<TranscriptionFeature::reviewPaste>(), 1);
#include <optional>
#include <variant>
#include <vector>

#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Store/Store.h"

template <class Feature, class Carrier>
struct ViewTestStore {
  using State = typename Feature::State;
  using Action = typename Feature::Action;

  ViewTestStore()
      : store(State{},
              [this](State& state, const Action& action) {
                if (std::holds_alternative<Carrier>(action) && next) {
                  state = std::move(*next);
                  next.reset();
                } else {
                  sent.push_back(action);
                }
                return Effect<Action>::none();
              },
              executor) {}

  // Replaces the whole state and tells the views.
  void setState(State state) {
    next = std::move(state);
    store.send(Carrier{});
  }
  const State& state() const { return store.state(); }
  template <class A>
  int count() const {
    int n = 0;
    for (const auto& a : sent) n += std::holds_alternative<A>(a);
    return n;
  }

  QtMainExecutor executor;
  std::optional<State> next;
  std::vector<Action> sent;
  Store<State, Action> store;
};
