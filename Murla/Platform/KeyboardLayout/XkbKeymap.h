#pragma once
// Owning handles of libxkbcommon objects, and keymaps compiled from layout names: shared by the key
// poster (which keys type a character) and the key cap labeler (what a key types).
#include <xkbcommon/xkbcommon.h>

#include <memory>

struct XkbContextDeleter {
  void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
using XkbContextPtr = std::unique_ptr<xkb_context, XkbContextDeleter>;

struct XkbKeymapDeleter {
  void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapDeleter>;

struct XkbStateDeleter {
  void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
// (Xlib's XKB header already names its own state record XkbStatePtr.)
using XkbStateHandle = std::unique_ptr<xkb_state, XkbStateDeleter>;

// A keymap compiled from layout names ("us", "de", "us,de" …; null for the system default), for back ends
// that cannot ask a display server, and for tests.
inline XkbKeymapPtr compileXkbKeymap(xkb_context* context, const char* layout, const char* variant = nullptr) {
  xkb_rule_names names{};
  names.layout = layout;
  names.variant = variant;
  return XkbKeymapPtr(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}
