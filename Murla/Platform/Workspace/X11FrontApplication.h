#pragma once
// Reads the active window's application from an X server (see Workspace.h). Thread-safe: every call
// opens and closes its own connection, so it never shares Xlib state with Qt's.
#include <optional>
#include <string>

#include "Murla/Platform/Workspace/Workspace.h"

namespace X11FrontApplication {
// display: an X display name, or empty for $DISPLAY.
std::optional<FrontApplication> query(const std::string& display = {});
}
