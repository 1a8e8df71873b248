#pragma once
// Picks the key tap for this session and logs the choice: X11 where the session is an X11 one ($DISPLAY
// without $WAYLAND_DISPLAY), evdev on Wayland and consoles (an X11 display under Wayland is XWayland,
// which sees only the keys of X11 clients).
#include <memory>

#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/Keys/KeyMonitor.h"

// announce: log the choice (once per process is enough; permission checks build a second one).
// heldKeys: where the evdev tap publishes the keys held, for the key poster (X11 has its own answer).
std::unique_ptr<KeyMonitor> makeKeyMonitor(bool announce = true, std::shared_ptr<HeldKeys> heldKeys = nullptr);
