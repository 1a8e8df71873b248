#include "Murla/Platform/Accessibility/AtspiFocusWatcher.h"

std::optional<AtspiObjectRef> AtspiFocusWatcher::lastFocus() const {
  std::lock_guard lock(mutex_);
  return focus_;
}

void AtspiFocusWatcher::forget(const AtspiObjectRef& element) {
  std::lock_guard lock(mutex_);
  if (focus_ == element) focus_.reset();
}

void AtspiFocusWatcher::stateChanged(const QDBusMessage& message) {
  // Arguments: the state's name, 1 when it was set (0 when cleared), then details we do not need.
  const QVariantList args = message.arguments();
  if (args.size() < 2 || args[0].toString() != QLatin1String("focused")) return;
  AtspiObjectRef element{message.service(), message.path()};
  std::lock_guard lock(mutex_);
  if (args[1].toInt() == 1) focus_ = std::move(element);
  else if (focus_ == element) focus_.reset();
}
