#pragma once
// A key press to post with its modifiers held. Without a key only the modifier keys are pressed and
// released. Equality is exact.
#include <optional>
#include <string>

#include "MurlaCore/Keys/KeyChordJson.h"

struct KeyboardCommand {
  std::optional<KeyboardKey> key;
  Modifiers modifiers;

  // Modifier symbols in display order followed by the key's display text ("⌘V"). A hyperkey (command,
  // option, shift and control) shows no modifier symbols at all; without key and modifiers it is empty.
  std::string displayName() const;

  friend bool operator==(const KeyboardCommand&, const KeyboardCommand&) = default;
};

// The display text of a key with modifiers, shared by hotkeys and key commands.
std::string keyChordDisplayName(const std::optional<KeyboardKey>& key, const Modifiers& modifiers);

template <class BasicJson>
void to_json(BasicJson& j, const KeyboardCommand& command) { KeyChordJson::write(j, command.key, command.modifiers); }
template <class BasicJson>
void from_json(const BasicJson& j, KeyboardCommand& command) { KeyChordJson::read(j, command.key, command.modifiers); }
