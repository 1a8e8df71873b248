/*
 * Remembers the device of the last successful arming and compares it with the requested one to
 * decide whether the engine must stop before it is armed again.
 */
#include "Murla/Clients/Recording/RecordingCaptureEngine.h"

#include "MurlaCore/Logging/MurlaLog.h"

SuperFastCaptureController& RecordingCaptureEngine::controller() {
  if (!controller_) controller_ = configuration_.makeController();
  return *controller_;
}

std::expected<void, CaptureEngineError> RecordingCaptureEngine::ensure(const std::optional<std::string>& device,
                                                                       const std::string& reason, bool force,
                                                                       bool superFast) {
  // An absent id stands both for nothing armed and for no particular device, so two absent ids
  // match and cause no restart.
  if (force || deviceID_ != device) {
    MurlaLog::recording().notice("Restarting capture engine reason=%s previousInput=%s newInput=%s force=%{bool}d",
                                 reason, configuration_.describe(deviceID_), configuration_.describe(device), force);
    controller().stop(force ? "restart-" + reason : "input-device-changed");
    // Cleared before arming, so that a restart whose arming fails leaves no device on record.
    deviceID_.reset();
  }
  auto armed = controller().arm(reason, superFast, device);
  if (armed) deviceID_ = device;
  return armed;
}

void RecordingCaptureEngine::stop(const std::string& reason) {
  // Checked directly, since controller() would create a controller just to stop it.
  if (controller_) controller_->stop(reason);
  deviceID_.reset();
}
