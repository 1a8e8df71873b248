#include "Murla/Platform/KeyPost/XkbLayout.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

namespace {


// The key whose first level in some group is the keysym (used for Shift and AltGr). The physical key
// usually carrying it comes first: evdev keymaps also have virtual keys (<LVL3>) no keyboard sends.
std::optional<xkb_keycode_t> firstLevelKey(xkb_keymap* keymap, xkb_keysym_t keysym, xkb_keycode_t usual) {
  const xkb_keysym_t* usualSyms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, usual, 0, 0, &usualSyms) == 1 && usualSyms[0] == keysym)
    return usual;
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      const xkb_keysym_t* syms = nullptr;
      const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
      if (count == 1 && syms[0] == keysym) return key;
    }
  }
  return std::nullopt;
}

}  // namespace

XkbLayout::XkbLayout(xkb_keymap* keymap, xkb_mod_mask_t lockedMods, xkb_layout_index_t group) {
  // X11's core protocol (and so XTest) reaches key codes 8 to 255 only; keys above are left out.
  const xkb_keycode_t first = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 9);
  const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);

  // Modifier sets in order of preference: fewest keys held first.
  std::vector<std::vector<xkb_keycode_t>> holds{{}};
  const auto shift = firstLevelKey(keymap, XKB_KEY_Shift_L, 42 + 8);  // KEY_LEFTSHIFT
  const auto altGr = firstLevelKey(keymap, XKB_KEY_ISO_Level3_Shift, 100 + 8);  // KEY_RIGHTALT
  if (shift) holds.push_back({*shift});
  if (altGr) holds.push_back({*altGr});
  if (shift && altGr) holds.push_back({*shift, *altGr});

  for (const auto& hold : holds) {
    XkbStateHandle state(xkb_state_new(keymap));
    if (!state) continue;
    xkb_state_update_mask(state.get(), 0, 0, lockedMods, 0, 0, group);
    for (xkb_keycode_t modifier : hold) xkb_state_update_key(state.get(), modifier, XKB_KEY_DOWN);
    for (xkb_keycode_t key = first; key <= last; ++key) {
      if (const char32_t character = xkb_state_key_get_utf32(state.get(), key); character != 0)
        byCharacter_.try_emplace(character, XkbRecipe{key, hold});
      if (hold.empty()) {
        if (const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key); sym != XKB_KEY_NoSymbol)
          byKeysym_.try_emplace(sym, key);
      }
    }
  }

  for (xkb_keycode_t key = first; key <= last; ++key) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
    bool producesSomething = false;
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, key, layout);
      for (xkb_level_index_t level = 0; level < levels; ++level) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, level, &syms);
        if (count > 0) producesSomething = true;
        if (level == 0 && count == 1) byKeysym_.try_emplace(syms[0], key);  // other groups: shortcuts
      }
    }
    if (!producesSomething) spare_.push_back(key);
  }
}


std::optional<XkbRecipe> XkbLayout::recipe(char32_t character) const {
  // Return and Tab produce carriage return and tab.
  if (character == U'\n') character = U'\r';
  auto it = byCharacter_.find(character);
  if (it == byCharacter_.end()) return std::nullopt;
  return it->second;
}

std::optional<xkb_keycode_t> XkbLayout::keyForKeysym(xkb_keysym_t keysym) const {
  auto it = byKeysym_.find(keysym);
  if (it == byKeysym_.end()) return std::nullopt;
  return it->second;
}

xkb_keysym_t XkbLayout::keysymFor(char32_t character) {
  switch (character) {
    case U'\n':
    case U'\r': return XKB_KEY_Return;
    case U'\t': return XKB_KEY_Tab;
    default: return xkb_utf32_to_keysym(character);
  }
}
