#pragma once
// Tests and benchmarks of the model panel's views: a model download store whose reducer records every
// action the views send and takes the state the test sets. The views are checked against states, not
// against the feature's effects (nothing runs). Needs a QApplication; GUI thread only.
#include <optional>
#include <variant>
#include <vector>

#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Store/Store.h"

struct PanelTestStore {
  using F = ModelDownloadFeature;

  PanelTestStore()
      : store(F::State{},
              [this](F::State& state, const F::Action& action) {
                if (next) {
                  state = std::move(*next);
                  next.reset();
                } else {
                  sent.push_back(action);
                }
                return Effect<F::Action>::none();
              },
              executor) {}

  // Replaces the whole state (through an action the views never send) and tells the views.
  void setState(F::State state) {
    next = std::move(state);
    store.send(F::downloadProgress{0});
  }
  const F::State& state() const { return store.state(); }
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
