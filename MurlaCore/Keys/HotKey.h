#pragma once
// The key and modifiers the user holds to dictate or to paste the last transcript. Without a key it is a
// modifier-only hotkey: holding exactly its modifiers is the hotkey. Equality is exact (option-left is not
// option-either).
#include <optional>
#include <string>

#include "MurlaCore/Keys/KeyChordJson.h"
#include "MurlaCore/Keys/KeyEvent.h"

struct HotKey {
  std::optional<KeyboardKey> key;
  Modifiers modifiers;

  bool isModifierOnly() const { return !key.has_value(); }
  // Whether `event` is a press of this hotkey's key with its modifiers held. The event's modifiers carry
  // their sides while the hotkey may say "either", so they are matched, not compared: Left-Ctrl+K is the
  // chord of a Ctrl+K hotkey, Ctrl+Shift+K is not. A modifier-only hotkey has no chord.
  bool isChordOf(const KeyEvent& event) const {
    return key && event.key == key && event.modifiers.matches(modifiers);
  }
  // Modifier symbols in display order followed by the key's display text ("⌥⇧V").
  std::string displayName() const;

  friend bool operator==(const HotKey&, const HotKey&) = default;
};

template <class BasicJson>
void to_json(BasicJson& j, const HotKey& hotkey) { KeyChordJson::write(j, hotkey.key, hotkey.modifiers); }
template <class BasicJson>
void from_json(const BasicJson& j, HotKey& hotkey) { KeyChordJson::read(j, hotkey.key, hotkey.modifiers); }
