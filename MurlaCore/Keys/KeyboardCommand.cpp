/*
 * Builds the text for hotkeys and key commands in one function, so both show modifiers in the
 * order of sorted() and then the key's cap.
 */
#include "MurlaCore/Keys/KeyboardCommand.h"

#include "MurlaCore/Keys/HotKey.h"

std::string keyChordDisplayName(const std::optional<KeyboardKey>& key, const Modifiers& modifiers) {
  std::string text;
  for (const auto& m : modifiers.sorted()) text += ModifierKind::symbol(m.kind);
  if (key) text += keyDisplayName(*key);
  return text;
}

std::string KeyboardCommand::displayName() const { return keyChordDisplayName(key, modifiers); }
std::string HotKey::displayName() const { return keyChordDisplayName(key, modifiers); }
