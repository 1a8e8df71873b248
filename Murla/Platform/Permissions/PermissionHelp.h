#pragma once
// What the user can do on this desktop to grant each permission: shown where another system would open
// its privacy settings, by the settings window's coaching panel and by the onboarding. The texts depend on
// the kind of session, since X11 and Wayland differ in how keys are seen and posted.
#include <string>
#include <vector>

#include "Murla/Platform/KeyPost/SessionKind.h"

enum class PermissionKind { microphone, accessibility, inputMonitoring };

struct PermissionHelpText {
  std::string title;
  std::string body;
};

// One thing for the user to do; command, when not empty, is to be typed in a terminal (shown so that it
// can be selected and copied).
struct PermissionStep {
  std::string text;
  std::string command;
  bool operator==(const PermissionStep&) const = default;
};

namespace PermissionHelp {
// The permission as the user sees it named: "Microphone", "Typing Access", "Hotkey Access".
std::string name(PermissionKind kind);
// How to let Murla type into other applications on this kind of session, in order.
std::vector<PermissionStep> typingAccessSteps(SessionKind session);

PermissionHelpText text(PermissionKind kind, SessionKind session);
// Shows the help in a small window of its own on the Qt main thread; returns at once. One window per
// permission (by title): showing it again while it is open raises that window with the new text.
void show(const PermissionHelpText& help);
}  // namespace PermissionHelp
