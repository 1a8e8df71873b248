#include "Murla/Platform/Keys/KeyMonitorFactory.h"

#include <cstdlib>

#include "Murla/Platform/Keys/EvdevKeyMonitor.h"
#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {
bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}
}  // namespace

std::unique_ptr<KeyMonitor> makeKeyMonitor(bool announce) {
  std::unique_ptr<KeyMonitor> monitor;
  if (hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY")) monitor = std::make_unique<X11KeyMonitor>();
  else monitor = EvdevKeyMonitor::live();
  if (announce)
    MurlaLog::keyEvent().notice("Key events come from the %{public}s back end", std::string(monitor->backendName()));
  return monitor;
}
