#pragma once
// What every Accessibility request of the application shows first, from the settings window and from
// the onboarding alike: the coaching panel for Typing Access. The panel lives with the views, so the
// application registers how to present it in the dependencies at start; a test registers its own.
#include <functional>

#include "MurlaCore/Shared/Dependencies.h"

struct AccessibilityCoachingPresenter {
  // Shows the panel. Callable from any thread; returns without waiting for the panel or the user.
  std::function<void()> present;
};

// Presents the coaching panel through the registered presenter; with none (a program without the views)
// shows our help for granting the permission instead (the PermissionClient's).
void showAccessibilityCoaching(const Dependencies& dependencies);
