#pragma once
// The recording service's fallback recorder: an independent recorder writing its own fixed file
// ("recording.wav" in the private temporary folder), made on first use and kept between recordings.
// It may be primed ahead of the next recording (its file readied for the default input of the moment);
// a priming is used up by the next start and forgotten when the default input changes. At each stop the
// file is copied to "kiv-recording-<UUID>.wav", which belongs to the caller.
//
// Thread-safety: none; the recording service calls every member on its executor.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Platform/AudioCapture/AudioRecorder.h"

class FallbackRecorder {
 public:
  struct Configuration {
    AudioRecorderFactory makeRecorder;
    // Where the recorder writes, or why there is no such place.
    std::function<std::expected<std::filesystem::path, std::string>()> recordingFile;
    // The default input's id as it is now (empty function: unknown).
    std::function<std::optional<std::string>()> defaultInputDevice;
    // "name [id]" of a device for log lines.
    std::function<std::string(const std::optional<std::string>&)> describe;
  };

  explicit FallbackRecorder(Configuration configuration) : configuration_(std::move(configuration)) {}

  // The recorder, ready to record (prepared now unless it was primed); uses up the priming.
  std::expected<AudioRecorder*, std::string> prime();
  // Prepares the recorder for the next recording from the current default input.
  std::expected<void, std::string> primeForNextSession();
  // Stops and drops the recorder and its priming.
  void release(const std::string& reason);
  // Forgets a priming for another input than `device` (or for any input when no device could be chosen).
  void forgetPrimingUnlessFor(const std::expected<std::optional<std::string>, std::string>& device);
  // Forgets the priming: the flag alone, or the flag and the input it was for.
  void markUnprimed() { isPrimedForNextSession_ = false; }
  void forgetPriming() {
    isPrimedForNextSession_ = false;
    lastPrimedDeviceID_.reset();
  }
  // Copies the recorder's file to a new "kiv-recording-<UUID>.wav" beside it.
  std::expected<std::filesystem::path, RecordingError> copyRecording();

  // The recorder when one was made (nullptr before and after release).
  AudioRecorder* recorder() const { return recorder_.get(); }
  bool isRecording() const { return recorder_ && recorder_->isRecording(); }
  // Ends a running recording; keeps the recorder.
  void stop() {
    if (recorder_) recorder_->stop();
  }
  bool isPrimed() const { return isPrimedForNextSession_; }

 private:
  std::expected<AudioRecorder*, std::string> makeRecorderIfNeeded();

  Configuration configuration_;
  std::unique_ptr<AudioRecorder> recorder_;
  bool isPrimedForNextSession_ = false;
  std::optional<std::string> lastPrimedDeviceID_;
};
