#pragma once
// The kind of desktop session, from $WAYLAND_DISPLAY and $DISPLAY. The key tap, the key poster and the
// permission help all decide by it, so they agree: only an X11 session without Wayland uses the X server,
// since under Wayland an X11 display is XWayland, which sees and reaches X11 clients only.
#include <cstdlib>

enum class SessionKind { x11, wayland, console };

inline SessionKind currentSession() {
  const auto has = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (has("WAYLAND_DISPLAY")) return SessionKind::wayland;
  if (has("DISPLAY")) return SessionKind::x11;
  return SessionKind::console;
}
