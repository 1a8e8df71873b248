#pragma once
// Tests of the settings views: a store on the real settings reducer that also records every action the
// views send. set() changes a state field the way a binding would, without recording it. Needs a
// QApplication; GUI thread only.
#include <QCoreApplication>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Store/Store.h"

struct SettingsViewTestStore {
  using F = SettingsFeature;

  explicit SettingsViewTestStore(Dependencies dependencies = {})
      : store(F::State{},
              [this](F::State& state, const F::Action& action) {
                if (!quiet) sent.push_back(action);
                return F::reduce(state, action);
              },
              executor, std::move(dependencies)) {}

  template <class Value>
  void set(Value F::State::*field, Value value, std::string name = "test") {
    quiet = true;
    store.send(F::binding{BindingAction<F::State>::set(field, std::move(value), std::move(name))});
    quiet = false;
  }

  // One change of the shared settings, as another part of the application would make it; the views
  // have followed it on return.
  void editSettings(const std::function<void(MurlaSettings&)>& change) {
    auto settings = store.state().kivSettings;
    settings.withLock(change);
    QCoreApplication::processEvents();
  }

  template <class A>
  std::vector<A> sentOf() const {
    std::vector<A> found;
    for (const auto& action : sent)
      if (const auto* a = std::get_if<A>(&action)) found.push_back(*a);
    return found;
  }

  QtMainExecutor executor;
  bool quiet = false;
  std::vector<F::Action> sent;
  Store<F::State, F::Action> store;
};
