/*
 * Maps the kind of session to a back end and logs its name on request; only the evdev tap takes
 * heldKeys, so in an X11 session that pointer stays unused.
 */
#include "Murla/Platform/Keys/KeyMonitorFactory.h"

#include "Murla/Platform/Keys/EvdevKeyMonitor.h"
#include "Murla/Platform/Keys/X11KeyMonitor.h"
#include "Murla/Platform/KeyPost/SessionKind.h"
#include "MurlaCore/Logging/MurlaLog.h"

std::unique_ptr<KeyMonitor> makeKeyMonitor(bool announce, std::shared_ptr<HeldKeys> heldKeys) {
  std::unique_ptr<KeyMonitor> monitor;
  if (currentSession() == SessionKind::x11) monitor = std::make_unique<X11KeyMonitor>();
  else monitor = EvdevKeyMonitor::live(std::move(heldKeys));
  if (announce)
    MurlaLog::keyEvent().notice("Key events come from the %{public}s back end", std::string(monitor->backendName()));
  return monitor;
}
