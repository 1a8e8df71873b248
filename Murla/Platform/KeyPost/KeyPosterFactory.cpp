/*
 * Tries XTest first in an X11 session and otherwise builds a uinput keyboard together with the
 * keymap that typing on it needs.
 */
#include "Murla/Platform/KeyPost/KeyPosterFactory.h"

#include "Murla/Platform/KeyPost/SessionKind.h"
#include "Murla/Platform/KeyPost/UinputKeyPoster.h"
#include "Murla/Platform/KeyPost/X11KeyPoster.h"
#include "MurlaCore/Logging/MurlaLog.h"

std::unique_ptr<KeyPoster> makeKeyPoster(std::shared_ptr<const HeldKeys> heldKeys) {
  // Under Wayland an X11 display is XWayland: its XTest reaches X11 clients only.
  if (currentSession() == SessionKind::x11) {
    auto poster = std::make_unique<X11KeyPoster>();
    if (poster->isAvailable()) {
      MurlaLog::pasteboard().info("Posting keys through %{public}s", "XTest");
      return poster;
    }
  }
  // Also reached in an X11 session whose poster reports itself unavailable.
  auto sink = openUinputKeyboard();
  XkbContextPtr context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  XkbKeymapPtr keymap = context ? compileXkbKeymap(context.get(), nullptr) : nullptr;
  if (!sink || !keymap) {
    MurlaLog::pasteboard().error("No back end can post key events in this session");
    return nullptr;
  }
  MurlaLog::pasteboard().info("Posting keys through %{public}s", "uinput");
  // The local xkb context may go away on return, because a keymap holds its own reference to the
  // context it was compiled in.
  return std::make_unique<UinputKeyPoster>(std::move(sink), std::move(keymap), std::move(heldKeys));
}
