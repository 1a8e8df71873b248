/*
 * Keeps the held keys as pairs of source and code in the order of their presses, and turns each
 * change into at most one tap event. apply() updates this list first and reads the modifiers from
 * it afterwards; resetSource() and forgetSource() change one device's keys without an event.
 */
#include "Murla/Platform/Keys/KeyStateTracker.h"

#include <algorithm>
#include <array>

#include "MurlaCore/Keys/Modifiers.h"

bool KeyStateTracker::isModifierCode(int code) { return ModifierKeys::isModifierCode(code); }

bool KeyStateTracker::isHeld(int source, int code) const {
  return std::find(held_.begin(), held_.end(), std::pair{source, code}) != held_.end();
}

std::optional<TapEvent> KeyStateTracker::apply(int source, int code, Change change) {
  const bool modifier = isModifierCode(code);
  const bool wasHeld = isHeld(source, code);
  if (change == Change::release) {
    if (!wasHeld) return std::nullopt;
    std::erase(held_, std::pair{source, code});
  } else {
    if (!wasHeld) held_.emplace_back(source, code);
    // A held modifier repeating (or pressed again) changes no flags.
    if (modifier && wasHeld) return std::nullopt;
  }

  TapEvent event;
  // Taken after the change: releasing Shift while Ctrl is held reports Ctrl alone.
  event.keyEvent.modifiers = currentModifiers();
  if (modifier) {
    event.type = TapEvent::Type::flagsChanged;
  } else if (change == Change::release) {
    event.type = TapEvent::Type::keyUp;
  } else {
    event.type = TapEvent::Type::keyDown;
    event.keyEvent.key = KeyboardKeys::fromEvdevCode(code);
  }
  return event;
}

Modifiers KeyStateTracker::currentModifiers() const {
  // Only modifier keys matter to the modifier set; a handful at most are held.
  std::array<int, 9> codes{};  // the modifier keys: two per kind, and fn
  std::size_t count = 0;
  for (const auto& [source, code] : held_)
    if (isModifierCode(code) && count < codes.size()) codes[count++] = code;
  return Modifiers::fromLinuxKeyState(std::span<const int>(codes.data(), count));
}

void KeyStateTracker::resetSource(int source, std::span<const int> codes) {
  forgetSource(source);
  for (int code : codes) held_.emplace_back(source, code);
}

void KeyStateTracker::forgetSource(int source) {
  std::erase_if(held_, [source](const auto& entry) { return entry.first == source; });
}

// A key down on two keyboards is listed once, and stays listed until both have let go.
std::vector<int> KeyStateTracker::heldCodes() const {
  std::vector<int> codes;
  for (const auto& [source, code] : held_)
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  return codes;
}
