#pragma once
// Tests of the indicator views: a dictation store whose reducer records every action and, on
// audioLevelUpdated, takes the state the test set. The views are checked against states, not against
// the dictation's effects (nothing runs). Needs a QApplication; GUI thread only.
#include <optional>
#include <variant>
#include <vector>

#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Store/Store.h"

struct IndicatorTestStore {
  using F = TranscriptionFeature;

  IndicatorTestStore()
      : store(F::State{},
              [this](F::State& state, const F::Action& action) {
                sent.push_back(action);
                if (std::holds_alternative<F::audioLevelUpdated>(action) && next) {
                  state = *next;
                  next.reset();
                }
                return Effect<F::Action>::none();
              },
              executor) {}

  void setState(F::State state) {
    next = std::move(state);
    store.send(F::audioLevelUpdated{});
  }
  template <class A>
  int count() const {
    int n = 0;
    for (const auto& a : sent) n += std::holds_alternative<A>(a);
    return n;
  }

  QtMainExecutor executor;
  std::optional<F::State> next;
  std::vector<F::Action> sent;
  Store<F::State, F::Action> store;
};
