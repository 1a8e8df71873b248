/*
 * Calls the registered presenter if its function is set, and otherwise opens the accessibility
 * settings through the permission client.
 */
#include "Murla/Features/Settings/AccessibilityCoaching.h"

#include "Murla/Clients/Permissions/PermissionClient.h"

void showAccessibilityCoaching(const Dependencies& dependencies) {
  const auto& presenter = dependencies.get<AccessibilityCoachingPresenter>();
  if (presenter.present) presenter.present();
  else dependencies.get<PermissionClient>().openAccessibilitySettings();
}
