#pragma once
// One keyboard event as the key-event monitor reports it: the key for a key press (absent for key
// releases and modifier changes) and the modifiers held, with their sides where the source tells them.
// No equality and no JSON form: events are not stored.
#include <optional>
#include <span>

#include "MurlaCore/Keys/KeyboardKey.h"
#include "MurlaCore/Keys/Modifiers.h"

struct KeyEvent {
  std::optional<KeyboardKey> key;
  Modifiers modifiers;

  // Builds an event from Linux key state. `pressedKeyCode` is the evdev code of a key that went down, or
  // none for a release or a modifier change; a modifier key's own code, or a code of no named key, gives
  // no key. `heldKeyCodes` are the evdev codes down after the event, and `x11StateMask` the core X11
  // modifier mask where known (see Modifiers::fromLinuxKeyState).
  static KeyEvent fromLinux(std::optional<int> pressedKeyCode, std::span<const int> heldKeyCodes,
                            unsigned x11StateMask = 0) {
    KeyEvent event;
    if (pressedKeyCode) event.key = KeyboardKeys::fromEvdevCode(*pressedKeyCode);
    event.modifiers = Modifiers::fromLinuxKeyState(heldKeyCodes, x11StateMask);
    return event;
  }
};
