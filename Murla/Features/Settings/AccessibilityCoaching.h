#pragma once
// What every Accessibility request of the application shows first, from the settings window and from
// the root feature alike: our help for granting Accessibility on this desktop. Called off the main
// thread, from an effect; returns once the help is shown, without waiting for the user.
#include "MurlaCore/Permissions/PermissionClient.h"

void showAccessibilityCoaching(const PermissionClient& permissions);
