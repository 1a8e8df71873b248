#pragma once
// The capture engine as the recording service holds it: one SuperFastCaptureController, made on first
// use, and the input device it was last armed on. Arming it on another device, or with force, stops the
// running engine first, so that it never goes on capturing from a device other than the one asked for.
//
// Thread-safety: none; the recording service calls every member on its executor. The controller's own
// callbacks arrive on its threads, as SuperFastCaptureController.h states.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Clients/Recording/SuperFastCaptureController.h"

class RecordingCaptureEngine {
 public:
  struct Configuration {
    // Makes the controller, on its first use.
    std::function<std::unique_ptr<SuperFastCaptureController>()> makeController;
    // "name [id]" of a device for log lines.
    std::function<std::string(const std::optional<std::string>&)> describe;
  };

  explicit RecordingCaptureEngine(Configuration configuration) : configuration_(std::move(configuration)) {}

  // The controller, made now if there is none yet.
  SuperFastCaptureController& controller();
  // The controller when one was made, else nullptr.
  SuperFastCaptureController* existing() const { return controller_.get(); }

  // Arms the engine on `device` (keep-warm in super-fast mode); restarts it first when it was armed on
  // another device or `force` is set.
  std::expected<void, CaptureEngineError> ensure(const std::optional<std::string>& device, const std::string& reason,
                                                 bool force, bool superFast);
  void stop(const std::string& reason);

  bool isRunning() const { return controller_ && controller_->isEngineRunning(); }
  bool hasActiveRecording() { return controller_ && controller_->hasActiveRecording(); }

 private:
  Configuration configuration_;
  std::unique_ptr<SuperFastCaptureController> controller_;
  std::optional<std::string> deviceID_;  // the device the engine is armed on
};
