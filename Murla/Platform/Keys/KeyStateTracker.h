#pragma once
// Turns key presses and releases (Linux key codes) into the monitor's events, keeping the set of keys
// held. Both back ends decode through it, so sides and repeats mean the same everywhere.
//
// Keys are held per source (an evdev device; X11 uses one source), so a key held on two keyboards stays
// held until both let go. A release of a key that is not held changes nothing and gives no event: X11
// may deliver a modifier release twice, and a second release must not look like a new modifier change.
// Not thread-safe: used by one event thread.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Murla/Platform/Keys/KeyMonitor.h"

class KeyStateTracker {
 public:
  enum class Change { press, release, repeat };

  // The event for one change of one key; none when nothing changed.
  std::optional<TapEvent> apply(int source, int code, Change change);
  // Mouse buttons (BTN_LEFT and up) held do not count; this is for keys only.
  static bool isModifierCode(int code);

  // Replaces the held keys of a source, for keys already down when the tap starts.
  void resetSource(int source, std::span<const int> codes);
  void forgetSource(int source);
  // Every key held, each code once.
  std::vector<int> heldCodes() const;
  bool isHeld(int source, int code) const;

 private:
  Modifiers currentModifiers() const;
  std::vector<std::pair<int, int>> held_;  // (source, code)
};
