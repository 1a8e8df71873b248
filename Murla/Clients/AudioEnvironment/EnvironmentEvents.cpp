/*
 * Turns sound server events and waking from sleep into reason texts for one callback. observe
 * starts a monitor for each, and both hold the callback jointly. They then go into a Subscription
 * whose cancel action drops them. Either monitor may fail to start: that is logged and the other
 * still reports.
 */
#include "Murla/Clients/AudioEnvironment/EnvironmentEvents.h"

#include <memory>
#include <utility>

#include "Murla/Platform/Wake/LogindWakeMonitor.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace EnvironmentEvents {

std::string reason(PulseDeviceEvent event) {
  switch (event) {
    case PulseDeviceEvent::sourceAdded: return "capture-device-connected";
    case PulseDeviceEvent::sourceRemoved: return "capture-device-disconnected";
    case PulseDeviceEvent::defaultSourceChanged: return "default-input-changed";
    case PulseDeviceEvent::defaultSinkChanged: return "default-output-changed";
    // A new sink usually brings a monitor source too, so plugging one in gives this general reason
    // as well as capture-device-connected.
    case PulseDeviceEvent::sinkAdded:
    case PulseDeviceEvent::sinkRemoved:
    case PulseDeviceEvent::serverLost:
    case PulseDeviceEvent::serverBack: return "audio-devices-changed";
  }
  return "audio-devices-changed";
}

Subscription observe(std::function<void(const std::string& reason)> changed, const Logger& log) {
  // Owned by both monitors' lambdas, so the callback lives as long as either of them can still
  // call it.
  auto shared = std::make_shared<std::function<void(const std::string&)>>(std::move(changed));
  std::unique_ptr<PulseEventMonitor> devices;
  if (auto started = PulseEventMonitor::start([shared](PulseDeviceEvent event) { (*shared)(reason(event)); }))
    devices = std::move(*started);
  else
    log.error("Failed to install audio observer reason=%s status=%d", "audio-devices-changed",
                                started.error().code);

  auto wake = LogindWakeMonitor::start([shared] { (*shared)("system-wake"); });
  if (!wake) log.notice("No system bus: waking from sleep is not observed");

  // Both monitors stop their callbacks in their destructors, before `shared` goes.
  auto held = std::make_shared<std::pair<std::unique_ptr<PulseEventMonitor>, std::unique_ptr<LogindWakeMonitor>>>(
      std::move(devices), std::move(wake));
  // Dropping the pair is what ends the observation; a monitor that did not start is just a null
  // pointer in it.
  return Subscription([held]() mutable { held.reset(); });
}

}  // namespace EnvironmentEvents
