/*
 * Posts keys through XTest on a display connection of its own. The constructor sets available_
 * only after the display, both extensions and the keyboard device have been found, and the posting
 * and query methods do nothing useful without it. Typing reads the current layout on each call and
 * temporarily maps spare keys to characters the layout lacks. remapped_ remembers those keys from
 * one call to the next, until finishTyping() clears them.
 */
#include "Murla/Platform/KeyPost/X11KeyPoster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <unordered_map>

#include "MurlaCore/Logging/MurlaLog.h"

void X11KeyPoster::DisplayCloser::operator()(_XDisplay* display) const { XCloseDisplay(display); }

X11KeyPoster::X11KeyPoster() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
  display_.reset(XOpenDisplay(nullptr));
  if (!display_ || !context_) {
    MurlaLog::pasteboard().error("Cannot open the X display for posting keys");
    return;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_.get(), &event, &error, &major, &minor)) {
    MurlaLog::pasteboard().error("The X display has no XTest extension; keys cannot be posted");
    return;
  }
  // The xkbcommon calls need XCB, while XTest goes through Xlib. This is the same connection
  // underneath and belongs to the display, so it is not closed separately.
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    MurlaLog::pasteboard().error("The X display has no usable XKB extension; keys cannot be posted");
    return;
  }
  deviceId_ = xkb_x11_get_core_keyboard_device_id(connection);
  // xkbcommon reports a failed device lookup as -1.
  available_ = deviceId_ >= 0;
}

X11KeyPoster::~X11KeyPoster() {
  // Key mappings live in the X server and outlast this connection, so they are undone while the
  // display is still open.
  if (available_) finishTyping();
}

// Queries the server afresh on each call, so a layout switch between two calls is taken into
// account.
std::unique_ptr<XkbLayout> X11KeyPoster::currentLayout() {
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  XkbKeymapPtr keymap(
      xkb_x11_keymap_new_from_device(context_.get(), connection, deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) return nullptr;
  XkbStateHandle state(xkb_x11_state_new_from_device(keymap.get(), connection, deviceId_));
  if (!state) return nullptr;
  // Locked modifiers such as Caps Lock are passed on, but ones merely held down at this moment are
  // not.
  return std::make_unique<XkbLayout>(keymap.get(), xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_LOCKED),
                                     xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE));
}

void X11KeyPoster::press(xkb_keycode_t key, bool down) {
  // The event may wait in Xlib's buffer, so callers flush once after their last stroke.
  XTestFakeKeyEvent(display_.get(), key, down ? True : False, CurrentTime);
}

void X11KeyPoster::post(std::span<const KeyStroke> strokes) {
  if (!available_) return;
  for (const KeyStroke& stroke : strokes) press(static_cast<xkb_keycode_t>(stroke.code + LinuxKey::x11Offset), stroke.down);
  XFlush(display_.get());
}

std::optional<int> X11KeyPoster::codeForKeysym(std::uint32_t keysym) {
  if (!available_) return std::nullopt;
  auto layout = currentLayout();
  if (!layout) return std::nullopt;
  auto key = layout->keyForKeysym(keysym);
  if (!key) return std::nullopt;
  return static_cast<int>(*key) - LinuxKey::x11Offset;
}

std::vector<int> X11KeyPoster::heldModifierKeys() {
  std::vector<int> held;
  if (!available_) return held;
  // One bit for each of 256 key codes: code 37 is bit 5 of byte 4.
  char keys[32] = {};
  XQueryKeymap(display_.get(), keys);
  XModifierKeymap* map = XGetModifierMapping(display_.get());
  if (!map) return held;
  for (int modifier = 0; modifier < 8; ++modifier) {
    if (modifier == LockMapIndex) continue;  // Caps Lock is a state, not a held key
    for (int i = 0; i < map->max_keypermod; ++i) {
      // The map holds a row of max_keypermod codes for each modifier. With four per row, Control
      // (index 2) occupies entries 8 to 11. A code of 0 is an unfilled slot.
      const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
      if (code == 0 || !(keys[code / 8] & (1 << (code % 8)))) continue;
      const int linuxCode = code - LinuxKey::x11Offset;
      // The same key may be listed under more than one modifier but is reported once.
      if (std::find(held.begin(), held.end(), linuxCode) == held.end()) held.push_back(linuxCode);
    }
  }
  XFreeModifiermap(map);
  return held;
}

std::vector<int> X11KeyPoster::heldKeys() {
  std::vector<int> held;
  if (!available_) return held;
  char keys[32] = {};
  XQueryKeymap(display_.get(), keys);
  // X11 key codes start at 8, so the results run from 0 to 247.
  for (int code = LinuxKey::x11Offset; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) held.push_back(code - LinuxKey::x11Offset);
  return held;
}

// Passing NoSymbol clears the key, which is how finishTyping() uses this.
void X11KeyPoster::mapKey(xkb_keycode_t key, unsigned long keysym) {
  KeySym syms[2] = {keysym, keysym};  // the same with and without Shift
  XChangeKeyboardMapping(display_.get(), static_cast<int>(key), 2, syms, 1);
}

std::expected<TypingProgress, TypingError> X11KeyPoster::type(std::u32string_view text) {
  if (!available_) return std::unexpected(TypingError::unavailable);
  auto layout = currentLayout();
  if (!layout) return std::unexpected(TypingError::unavailable);

  // Keys free for a missing character: ours from earlier calls first (their target has settled), then
  // the layout's unused ones.
  std::vector<xkb_keycode_t> spare(remapped_.begin(), remapped_.end());
  for (xkb_keycode_t key : layout->spareKeys())
    if (!remapped_.contains(key)) spare.push_back(key);
  // With no spare key, the whole text is checked before anything is posted. A character without a
  // keysym does not cause a refusal, because the loop below skips it.
  if (spare.empty()) {
    for (char32_t c : text)
      if (!layout->recipe(c) && XkbLayout::keysymFor(c) != XKB_KEY_NoSymbol)
        return std::unexpected(TypingError::characterNotInLayout);
  }

  // Characters mapped during this call. A repeated one reuses its key instead of taking up another
  // spare.
  std::unordered_map<char32_t, xkb_keycode_t> mappedNow;
  std::size_t nextSpare = 0;
  TypingProgress progress;
  for (; progress.typed < text.size(); ++progress.typed) {
    const char32_t c = text[progress.typed];
    // A Windows line end is one Return.
    if (c == U'\r' && progress.typed + 1 < text.size() && text[progress.typed + 1] == U'\n') continue;

    std::optional<XkbRecipe> recipe;
    if (auto it = mappedNow.find(c); it != mappedNow.end()) recipe = XkbRecipe{it->second, {}};
    else if (auto found = layout->recipe(c); found && !remapped_.contains(found->key)) recipe = found;
    if (!recipe) {
      const xkb_keysym_t keysym = XkbLayout::keysymFor(c);
      if (keysym == XKB_KEY_NoSymbol) {
        MurlaLog::pasteboard().error("Cannot type code point %u: it has no keysym", static_cast<unsigned>(c));
        continue;
      }
      // With two spare keys and three different characters missing from the layout, the first two
      // are typed and the third stops here. Getting here means that this call has already typed at
      // least one character, so a caller repeating with the remaining text moves forward.
      if (nextSpare == spare.size()) {
        progress.settleNeeded = true;  // every spare key carries a character the target may not have read
        break;
      }
      const xkb_keycode_t key = spare[nextSpare++];
      // The mapping change and the strokes below travel in order on one connection, so the server
      // has the new symbol before the key goes down.
      mapKey(key, keysym);
      // Recorded at once, so that finishTyping() or the destructor clears the key even if the
      // caller never types the rest.
      remapped_.insert(key);
      mappedNow[c] = key;
      recipe = XkbRecipe{key, {}};
    }
    for (xkb_keycode_t modifier : recipe->modifiers) press(modifier, true);
    press(recipe->key, true);
    press(recipe->key, false);
    for (auto it = recipe->modifiers.rbegin(); it != recipe->modifiers.rend(); ++it) press(*it, false);
  }
  XFlush(display_.get());
  return progress;
}

void X11KeyPoster::finishTyping() {
  if (remapped_.empty()) return;
  // These keys came from the layout's unused ones, so clearing them makes them spare again.
  for (xkb_keycode_t key : remapped_) mapKey(key, NoSymbol);
  remapped_.clear();
  // Waits until the server has processed the changes; False keeps any events already queued.
  XSync(display_.get(), False);
}
