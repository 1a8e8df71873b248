#pragma once
// What the user can do on this desktop to grant each permission: shown where another system would open
// its privacy settings. The texts depend on the kind of session, since X11 and Wayland differ in how keys
// are seen and posted.
#include <string>

#include "Murla/Platform/KeyPost/SessionKind.h"

enum class PermissionKind { microphone, accessibility, inputMonitoring };

struct PermissionHelpText {
  std::string title;
  std::string body;
};

namespace PermissionHelp {
PermissionHelpText text(PermissionKind kind, SessionKind session);
// Shows the help in a small window of its own on the Qt main thread; returns at once.
void show(const PermissionHelpText& help);
}  // namespace PermissionHelp
