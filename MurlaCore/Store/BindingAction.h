#pragma once
// A view's write of one state field, as an action: features with bindable fields carry a `binding` case
// holding one of these, and their reducer applies it before anything else sees the action.
//
//   F::binding{BindingAction<F::State>::set(&F::State::shouldFlashModelSection, false, "shouldFlashModelSection")}
//
// Two binding actions are equal when they name the same field and carry the same value.
#include <functional>
#include <sstream>
#include <string>
#include <utility>

template <class State>
class BindingAction {
 public:
  template <class Value>
  static BindingAction set(Value State::*field, Value value, std::string name) {
    return make(std::move(name), value, [field, value](State& state) { state.*field = value; });
  }

  // A binding whose write is not a plain field assignment (a field of a shared value): `apply` writes
  // `value`; `name` and `value` make its identity.
  template <class Value>
  static BindingAction make(std::string name, const Value& value, std::function<void(State&)> apply) {
    std::ostringstream text;
    if constexpr (requires(std::ostream& os, const Value& v) { os << v; }) text << std::boolalpha << value;
    BindingAction action;
    action.field_ = std::move(name);
    action.value_ = text.str();
    action.apply_ = std::move(apply);
    return action;
  }

  void apply(State& state) const {
    if (apply_) apply_(state);
  }
  const std::string& field() const { return field_; }
  const std::string& value() const { return value_; }

  bool operator==(const BindingAction& other) const { return field_ == other.field_ && value_ == other.value_; }

 private:
  std::string field_;
  std::string value_;  // for equality and test messages
  std::function<void(State&)> apply_;
};

template <class State>
void PrintTo(const BindingAction<State>& action, std::ostream* os) {
  *os << action.field() << " = " << action.value();
}
