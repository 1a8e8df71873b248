#pragma once
// Which key strokes type a character in a keyboard layout: the key and the Shift/AltGr keys to hold
// with it, found by running the layout's own state machine (so Caps Lock, Num Lock and the active group
// are accounted for). Built once per typing from the keymap and the keyboard's lock state.
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <unordered_map>
#include <vector>

#include "Murla/Platform/KeyboardLayout/XkbKeymap.h"

// One way to type a character: hold the modifier keys, press and release the key (XKB key codes).
struct XkbRecipe {
  xkb_keycode_t key = 0;
  std::vector<xkb_keycode_t> modifiers;
};

class XkbLayout {
 public:
  // lockedMods and group: the keyboard's current locked modifiers and effective group.
  XkbLayout(xkb_keymap* keymap, xkb_mod_mask_t lockedMods, xkb_layout_index_t group);

  std::optional<XkbRecipe> recipe(char32_t character) const;
  // The key producing the keysym with the fewest modifiers; in any group when not in the current one.
  std::optional<xkb_keycode_t> keyForKeysym(xkb_keysym_t keysym) const;
  // Key codes that produce nothing at all: free to map a missing character to for a moment.
  const std::vector<xkb_keycode_t>& spareKeys() const { return spare_; }

  // The keysym a character is typed as: control characters map to their keys.
  static xkb_keysym_t keysymFor(char32_t character);

 private:
  std::unordered_map<char32_t, XkbRecipe> byCharacter_;
  std::unordered_map<xkb_keysym_t, xkb_keycode_t> byKeysym_;
  std::vector<xkb_keycode_t> spare_;
};
