#include "Murla/Features/Settings/AccessibilityCoaching.h"

#include <mutex>

namespace {
std::mutex presenterMutex;
std::function<void()> presenter;
}  // namespace

void setAccessibilityCoachingPresenter(std::function<void()> present) {
  std::lock_guard lock(presenterMutex);
  presenter = std::move(present);
}

void showAccessibilityCoaching(const PermissionClient& permissions) {
  std::function<void()> present;
  {
    std::lock_guard lock(presenterMutex);
    present = presenter;
  }
  if (present) present();
  else permissions.openAccessibilitySettings();
}
