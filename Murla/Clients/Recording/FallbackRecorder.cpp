/*
 * Keeps one recorder alive across recordings and tracks whether it was already prepared for the
 * next one. prime() hands the recorder to a start and consumes the priming, copyRecording() saves
 * the result after a stop, and primeForNextSession() prepares the recorder again. The copy has to
 * come before the new priming, because both concern the same file. A start clears only the primed
 * flag; the device id stays until a release, a forgotten priming or the next priming.
 */
#include "Murla/Clients/Recording/FallbackRecorder.h"

#include <system_error>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/Uuid.h"

namespace fs = std::filesystem;

namespace {

RecordingError recordingLost(std::string message) { return {RecordingError::Code::recordingLost, std::move(message)}; }

}  // namespace

std::expected<AudioRecorder*, std::string> FallbackRecorder::makeRecorderIfNeeded() {
  if (recorder_) return recorder_.get();
  // Nothing is stored until both the path and the recorder were obtained, so after a failure the
  // next call tries again from the beginning.
  auto url = configuration_.recordingFile();
  if (!url) return std::unexpected(url.error());
  auto made = configuration_.makeRecorder(*url);
  if (!made) return std::unexpected(made.error().message);
  recorder_ = std::move(*made);
  return recorder_.get();
}

std::expected<AudioRecorder*, std::string> FallbackRecorder::prime() {
  auto recorder = makeRecorderIfNeeded();
  if (!recorder) return recorder;
  if (isPrimedForNextSession_) {
    MurlaLog::recording().notice("Recorder already primed, skipping prepareToRecord()");
  } else {
    MurlaLog::recording().notice("Recorder NOT primed, calling prepareToRecord() now");
    if (!(*recorder)->prepareToRecord()) return std::unexpected(std::string("failedToPrepareRecorder"));
  }
  isPrimedForNextSession_ = false;  // the preparation is used up
  return recorder;
}

std::expected<void, std::string> FallbackRecorder::primeForNextSession() {
  auto recorder = makeRecorderIfNeeded();
  if (!recorder) return std::unexpected(recorder.error());
  if (!(*recorder)->prepareToRecord()) {
    // A failed preparation also voids an earlier priming, so the next prime() prepares again
    // instead of skipping that step.
    isPrimedForNextSession_ = false;
    lastPrimedDeviceID_.reset();
    return std::unexpected(std::string("failedToPrepareRecorder"));
  }
  isPrimedForNextSession_ = true;
  auto& current = configuration_.defaultInputDevice;
  lastPrimedDeviceID_ = current ? current() : std::nullopt;
  MurlaLog::recording().debug("Recorder primed for device %s", configuration_.describe(lastPrimedDeviceID_));
  return {};
}

void FallbackRecorder::release(const std::string& reason) {
  if (recorder_)
    MurlaLog::recording().notice("Releasing recorder reason=%s primed=%{bool}d input=%s", reason,
                                 isPrimedForNextSession_, configuration_.describe(lastPrimedDeviceID_));
  if (recorder_) recorder_->stop();
  recorder_.reset();
  isPrimedForNextSession_ = false;
  lastPrimedDeviceID_.reset();
}

void FallbackRecorder::forgetPrimingUnlessFor(const std::expected<std::optional<std::string>, std::string>& device) {
  // A recorder prepared for another default input would record from the wrong one.
  if (lastPrimedDeviceID_ && (!device || *device != lastPrimedDeviceID_)) forgetPriming();
}

std::expected<fs::path, RecordingError> FallbackRecorder::copyRecording() {
  if (!recorder_) return std::unexpected(recordingLost("missingRecordingOnDisk"));
  const fs::path source = recorder_->url();
  std::error_code ec;
  // With the error-code overload a failed lookup answers false instead of throwing, so it is
  // reported as a missing file too.
  if (!fs::exists(source, ec)) return std::unexpected(recordingLost("missingRecordingOnDisk"));
  const fs::path target = source.parent_path() / ("kiv-recording-" + Uuid::random().uuidString() + ".wav");
  if (fs::exists(target, ec) && !fs::remove(target, ec))
    return std::unexpected(recordingLost(ec.message()));
  // The recorder's own file stays in place, because the recorder is kept and writes to that path
  // again.
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
    return std::unexpected(recordingLost(ec.message()));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  return target;
}
