#pragma once
// What every Accessibility request of the application shows first, from the settings window and from
// the root feature alike: the coaching panel for Typing Access. The panel lives with the views, so the
// application hands over how to present it once at start. Callable from any thread; returns without
// waiting for the panel or the user.
#include <functional>

#include "Murla/Clients/Permissions/PermissionClient.h"

// Set once at start (tests may set it and reset it with an empty function).
void setAccessibilityCoachingPresenter(std::function<void()> present);

// Presents the coaching panel; with no presenter (a program without the views) shows our help for
// granting the permission instead.
void showAccessibilityCoaching(const PermissionClient& permissions);
