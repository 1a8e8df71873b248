#pragma once
// Labels for key caps from the X server's keyboard layout: what a key place types in the group (layout)
// in use, without modifiers, upper-cased ("Z" for the place of "y" in a German layout).
//
// The labeler keeps its own XCB connection with the keymap and the keyboard state, and follows layout
// switches and keymap changes through XKB events, which it reads (without waiting) each time it is asked:
// answering costs no round trip. label() may be called from any thread.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Murla/Platform/KeyboardLayout/XkbKeymap.h"
#include "MurlaCore/Keys/KeyboardKey.h"

class X11KeyLabeler {
 public:
  // None without an X display that has the XKB extension (a Wayland session without XWayland, say).
  static std::unique_ptr<X11KeyLabeler> open();
  ~X11KeyLabeler();
  X11KeyLabeler(const X11KeyLabeler&) = delete;
  X11KeyLabeler& operator=(const X11KeyLabeler&) = delete;

  // What the key types in the layout in use; none for a key without a fixed place and where the layout
  // types nothing printable there (a dead key, a function key).
  std::optional<std::string> label(KeyboardKey key);

  // What the key types at the first level of group in keymap (a group past the key's last wraps as XKB
  // wraps it), upper-cased; none as for label().
  static std::optional<std::string> labelIn(xkb_keymap* keymap, xkb_layout_index_t group, KeyboardKey key);

 private:
  X11KeyLabeler(xcb_connection_t* connection, std::int32_t device, std::uint8_t xkbEvent);
  bool loadKeymap();
  void readEvents();

  std::mutex mutex_;
  xcb_connection_t* connection_;
  std::int32_t device_;
  std::uint8_t xkbEvent_;
  XkbContextPtr context_;
  XkbKeymapPtr keymap_;
  XkbStateHandle state_;
};
