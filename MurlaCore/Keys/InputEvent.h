#pragma once
// What the key-event monitor's input handlers receive: a keyboard event or a mouse click (any button
// press). No equality and no JSON form.
#include <variant>

#include "MurlaCore/Keys/KeyEvent.h"

class InputEvent {
 public:
  struct MouseClick {};

  static InputEvent keyboard(KeyEvent event) { return InputEvent(std::move(event)); }
  static InputEvent mouseClick() { return InputEvent(MouseClick{}); }

  bool isMouseClick() const { return std::holds_alternative<MouseClick>(value_); }
  // The key event, or null for a mouse click.
  const KeyEvent* keyEvent() const { return std::get_if<KeyEvent>(&value_); }
  const std::variant<KeyEvent, MouseClick>& value() const { return value_; }

 private:
  explicit InputEvent(std::variant<KeyEvent, MouseClick> value) : value_(std::move(value)) {}
  std::variant<KeyEvent, MouseClick> value_;
};
