#include "Murla/Features/Settings/AccessibilityCoaching.h"

void showAccessibilityCoaching(const PermissionClient& permissions) { permissions.openAccessibilitySettings(); }
