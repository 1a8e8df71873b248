#pragma once
// The events after which the recording service restarts capture, as reason texts:
//   "capture-device-connected", "capture-device-disconnected"  a source appeared or went away
//   "default-input-changed", "default-output-changed"          the server's default source or sink changed
//   "audio-devices-changed"                                    a sink appeared or went away, or the server
//                                                              itself went away or came back
//   "system-wake"                                              the computer woke from sleep (logind)
// Events come one by one, as they happen; the service debounces them.
//
// `changed` is called on the sound server connection's thread or on the main thread (wake); it should
// only post work elsewhere. Destroying the subscription stops the observation; no call follows. Sources
// that cannot be observed (no sound server, no system bus) are logged under `log`'s category and left out.
#include <functional>
#include <optional>
#include <string>

#include "Murla/Platform/PulseAudio/PulseEventMonitor.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/Subscription.h"

namespace EnvironmentEvents {
Subscription observe(std::function<void(const std::string& reason)> changed, const Logger& log = MurlaLog::recording());
// The reason a device event carries.
std::string reason(PulseDeviceEvent event);
}  // namespace EnvironmentEvents
