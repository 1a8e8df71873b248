#include "Murla/Clients/Recording/RecordingClientLive.h"

#include <cmath>
#include <system_error>

#include "Murla/Platform/AudioCapture/PulseInputStream.h"
#include "Murla/Platform/AudioCapture/PulseSimpleRecorder.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

const Logger& logger() { return MurlaLog::recording(); }

std::string secondsText(double value) { return LogFormat::fixed(value, 3) + "s"; }

std::string seconds(SteadyClock::duration d) { return secondsText(std::chrono::duration<double>(d).count()); }

RecordingError error(RecordingError::Code code, std::string message) { return {code, std::move(message)}; }

}  // namespace

std::shared_ptr<RecordingClientLive> RecordingClientLive::make(Configuration configuration) {
  std::shared_ptr<RecordingClientLive> service(new RecordingClientLive(std::move(configuration)));
  service->executor_.post([weak = std::weak_ptr(service)] {
    if (auto self = weak.lock()) self->installEnvironmentObservers();
  });
  return service;
}

RecordingClientLive::RecordingClientLive(Configuration configuration) : configuration_(std::move(configuration)) {
  if (!configuration_.clock.sleep.isImplemented()) configuration_.clock = Clock::live();
  if (!configuration_.superFastModeEnabled)
    configuration_.superFastModeEnabled = [] {
      // A fresh read each time: the settings may change between two operations.
      return Shared<MurlaSettings>(settingsFileKey()).get().superFastModeEnabled;
    };
  if (!configuration_.openInputStream)
    configuration_.openInputStream = [](const std::optional<std::string>& source, AudioInputStream::Callbacks callbacks) {
      return PulseInputStream::open(source, std::move(callbacks));
    };
  if (!configuration_.makeRecorder)
    configuration_.makeRecorder = [](const fs::path& url) { return PulseSimpleRecorder::create(url); };
}

RecordingClientLive::~RecordingClientLive() {
  // Event sources first: nothing may post to the executor once it is gone.
  environmentObservation_.cancel();
  if (environmentChangeDebounce_.joinable()) {
    environmentChangeDebounce_.request_stop();
    environmentChangeDebounce_.join();
  }
}

// MARK: - Public operations

std::expected<void, RecordingError> RecordingClientLive::startRecording() {
  return executor_.run([this] { return start(); });
}

std::expected<fs::path, RecordingError> RecordingClientLive::stopRecording() {
  const StopBegin begin = executor_.run([this] { return beginStop(); });
  if (begin.captureEnginePath) {
    const auto& e = begin.estimate;
    logger().debug("Waiting %s before finalizing capture-engine recording callbackInterval=%s bufferDuration=%s",
                   secondsText(e.gracePeriod), secondsText(e.callbackInterval), secondsText(e.bufferDuration));
    // The wait happens here, off the executor, so that other operations may run meanwhile.
    const auto wait = std::chrono::milliseconds(std::lround(e.gracePeriod * 1000.0));
    configuration_.clock.sleep(wait, std::stop_token{});
  }
  return executor_.run([this, &begin] { return finishStop(begin); });
}

bool RecordingClientLive::requestMicrophoneAccess() {
  return configuration_.microphoneAuthorized ? configuration_.microphoneAuthorized() : true;
}

Subscription RecordingClientLive::observeAudioLevel(RecordingClient::LevelHandler handler) {
  return levels_.subscribe(std::move(handler));
}

std::vector<AudioInputDevice> RecordingClientLive::getAvailableInputDevices() {
  return executor_.run([this] {
    auto& list = configuration_.environment.availableInputDevices;
    return list ? list() : std::vector<AudioInputDevice>{};
  });
}

std::optional<std::string> RecordingClientLive::getDefaultInputDeviceName() {
  return executor_.run([this]() -> std::optional<std::string> {
    auto& name = configuration_.environment.defaultInputDeviceName;
    return name ? name() : std::nullopt;
  });
}

void RecordingClientLive::warmUpRecorder() {
  executor_.run([this] {
    const auto device = selectInputDevice();
    if (!device) {
      refuseInput(device.error(), "warm-up");
      return;
    }
    if (currentMode() == CaptureRecordingMode::superFast) {
      releaseRecorder("warm-up-super-fast");
      if (auto armed = ensureCaptureEngine(*device, "warmUpRecorder", false); !armed)
        logger().error("Failed to arm capture engine for super fast mode: %s", armed.error().description());
    } else {
      stopCaptureEngine("warm-up-standard");
      releaseRecorder("warm-up-standard");
      logger().debug("Standard mode uses on-demand capture engine startup; skipping idle recorder priming");
    }
  });
}

void RecordingClientLive::cleanup() {
  executor_.run([this] {
    clearRecordingSession();
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    removeEnvironmentObservers();
    stopCaptureEngine("cleanup");
    releaseRecorder("cleanup");
    // Quitting must not leave the user's players paused or the output muted.
    auto restores = std::exchange(mediaRestores_, {});
    for (auto it = restores.rbegin(); it != restores.rend(); ++it) (*it)();
    logger().notice("RecordingClient cleaned up");
  });
}

std::optional<SampleSnapshot> RecordingClientLive::liveSamples() {
  const auto samples = executor_.run([this] { return activeRecordingSamples_; });
  if (!samples) return std::nullopt;
  return samples->snapshot();
}

std::optional<std::chrono::nanoseconds> RecordingClientLive::firstCapturedBufferLatency() {
  return executor_.run([this]() -> std::optional<std::chrono::nanoseconds> {
    return captureController_ ? captureController_->firstBufferLatency() : std::nullopt;
  });
}

bool RecordingClientLive::isCaptureEngineRunning() {
  return executor_.run([this] { return captureController_ && captureController_->isEngineRunning(); });
}

// MARK: - Helpers

CaptureRecordingMode RecordingClientLive::currentMode() const {
  return configuration_.superFastModeEnabled() ? CaptureRecordingMode::superFast : CaptureRecordingMode::standard;
}

std::expected<std::optional<std::string>, std::string> RecordingClientLive::selectInputDevice() {
  auto& select = configuration_.environment.selectInputDevice;
  const auto device = select ? select() : std::expected<std::optional<std::string>, std::string>{};
  // A recorder prepared for another default input would record from the wrong one.
  if (lastPrimedDeviceID_ && (!device || *device != lastPrimedDeviceID_)) {
    isRecorderPrimedForNextSession_ = false;
    lastPrimedDeviceID_.reset();
  }
  return device;
}

void RecordingClientLive::refuseInput(const std::string& why, const std::string& when) {
  logger().error("Not recording (%s): %s", when, why);
  // Nothing may keep capturing from that source in the background either.
  stopCaptureEngine("no-microphone-" + when);
  releaseRecorder("no-microphone-" + when);
}

std::string RecordingClientLive::describe(const std::optional<std::string>& device) const {
  auto& describe = configuration_.environment.describeDevice;
  if (describe) return describe(device);
  return device.value_or("none");
}

std::expected<fs::path, std::string> RecordingClientLive::temporaryFile(const std::string& name) const {
  if (configuration_.temporaryFolder) {
    auto folder = configuration_.temporaryFolder();
    if (!folder) return std::unexpected(folder.error());
    return *folder / name;
  }
  auto file = PrivateTempDirectory::file(name);
  if (!file) return std::unexpected(file.error().message());
  return *file;
}

SuperFastCaptureController& RecordingClientLive::captureController() {
  if (!captureController_) {
    SuperFastCaptureController::Configuration c;
    c.openStream = configuration_.openInputStream;
    c.meter = [&levels = levels_](const Meter& meter) { levels.publish(meter); };
    c.onEngineConfigurationChange = [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->scheduleEnvironmentChange("capture-engine-configuration-changed", true);
    };
    captureController_ = std::make_unique<SuperFastCaptureController>(std::move(c));
  }
  return *captureController_;
}

void RecordingClientLive::ensureInputUnmuted() {
  if (auto& unmute = configuration_.environment.ensureInputUnmuted) unmute();
}

void RecordingClientLive::logRecordingRequest(CaptureRecordingMode mode, const std::optional<std::string>& device) {
  const std::string idle = lastRecordingEndedAt_ ? seconds(SteadyClock::now() - *lastRecordingEndedAt_) : "n/a";
  auto& output = configuration_.environment.defaultOutputDevice;
  logger().notice("Recording requested mode=%s idle=%s input=%s output=%s fallbackPrimed=%{bool}d",
                  std::string(rawValue(mode)), idle, describe(device), describe(output ? output() : std::nullopt),
                  isRecorderPrimedForNextSession_);
}

std::expected<void, CaptureEngineError> RecordingClientLive::ensureCaptureEngine(
    const std::optional<std::string>& device, const std::string& reason, bool force) {
  if (force || captureControllerDeviceID_ != device) {
    logger().notice("Restarting capture engine reason=%s previousInput=%s newInput=%s force=%{bool}d", reason,
                    describe(captureControllerDeviceID_), describe(device), force);
    captureController().stop(force ? "restart-" + reason : "input-device-changed");
    captureControllerDeviceID_.reset();
  }
  auto armed = captureController().arm(reason, currentMode() == CaptureRecordingMode::superFast, device);
  if (armed) captureControllerDeviceID_ = device;
  return armed;
}

void RecordingClientLive::stopCaptureEngine(const std::string& reason) {
  if (captureController_) captureController_->stop(reason);
  captureControllerDeviceID_.reset();
}

std::expected<AudioRecorder*, std::string> RecordingClientLive::makeRecorderIfNeeded() {
  if (recorder_) return recorder_.get();
  auto url = temporaryFile("recording.wav");
  if (!url) return std::unexpected(url.error());
  auto made = configuration_.makeRecorder(*url);
  if (!made) return std::unexpected(made.error().message);
  recorder_ = std::move(*made);
  return recorder_.get();
}

std::expected<AudioRecorder*, std::string> RecordingClientLive::primeRecorder() {
  auto recorder = makeRecorderIfNeeded();
  if (!recorder) return recorder;
  if (isRecorderPrimedForNextSession_) {
    logger().notice("Recorder already primed, skipping prepareToRecord()");
  } else {
    logger().notice("Recorder NOT primed, calling prepareToRecord() now");
    if (!(*recorder)->prepareToRecord()) return std::unexpected(std::string("failedToPrepareRecorder"));
  }
  isRecorderPrimedForNextSession_ = false;  // the preparation is used up
  return recorder;
}

std::expected<void, std::string> RecordingClientLive::primeRecorderForNextSession() {
  auto recorder = makeRecorderIfNeeded();
  if (!recorder) return std::unexpected(recorder.error());
  if (!(*recorder)->prepareToRecord()) {
    isRecorderPrimedForNextSession_ = false;
    lastPrimedDeviceID_.reset();
    return std::unexpected(std::string("failedToPrepareRecorder"));
  }
  isRecorderPrimedForNextSession_ = true;
  auto& current = configuration_.environment.defaultInputDevice;
  lastPrimedDeviceID_ = current ? current() : std::nullopt;
  logger().debug("Recorder primed for device %s", describe(lastPrimedDeviceID_));
  return {};
}

void RecordingClientLive::releaseRecorder(const std::string& reason) {
  if (recorder_)
    logger().notice("Releasing recorder reason=%s primed=%{bool}d input=%s", reason, isRecorderPrimedForNextSession_,
                    describe(lastPrimedDeviceID_));
  cancelMeterLoop();
  if (recorder_) recorder_->stop();
  recorder_.reset();
  isRecorderPrimedForNextSession_ = false;
  lastPrimedDeviceID_.reset();
}

void RecordingClientLive::clearRecordingSession() {
  // The session's pending media job checks the identity, so clearing it also cancels that job.
  recordingSessionID_.reset();
}

// MARK: - Media

void RecordingClientLive::runMediaTask(Uuid id) {
  if (!isCurrentSession(id)) return;
  auto& quiet = configuration_.environment.quietOtherAudio;
  if (!quiet) return;
  MediaRestore restore = quiet();
  if (!restore) return;
  if (isCurrentSession(id)) {
    mediaRestores_.push_back(std::move(restore));
  } else {
    restore();  // the session ended meanwhile: nothing may stay paused or muted
  }
}

void RecordingClientLive::resumeMediaIfNeeded() {
  if (mediaRestores_.empty()) return;
  // Undo in reverse order, so that a second mute during a recording still ends at the first one's volume.
  executor_.post([restores = std::exchange(mediaRestores_, {})] {
    for (auto it = restores.rbegin(); it != restores.rend(); ++it) (*it)();
  });
}

// MARK: - Fallback meter loop

void RecordingClientLive::startMeterLoop() {
  meterLoop_ = ++nextMeterLoop_;
  meterTick(meterLoop_);
}

void RecordingClientLive::meterTick(std::uint64_t loop) {
  if (loop != meterLoop_ || !recorder_ || !recorder_->isRecording()) return;
  const auto level = recorder_->currentLevel();
  levels_.publish(Meter{level.rms, level.peak});
  executor_.postAfter(std::chrono::milliseconds(100), [this, loop] { meterTick(loop); });
}

// MARK: - Start

std::expected<void, RecordingError> RecordingClientLive::start() {
  if (!requestMicrophoneAccess()) {
    logger().error("startRecording aborted: microphone access is not allowed");
    return std::unexpected(error(RecordingError::Code::microphoneNotAuthorized, "microphone access is not allowed"));
  }
  ensureInputUnmuted();
  const Uuid id = Uuid::random();
  recordingSessionID_ = id;
  if (configuration_.environment.quietOtherAudio)
    executor_.post([weak = weak_from_this(), id] {
      if (auto self = weak.lock()) self->runMediaTask(id);
    });
  const auto selected = selectInputDevice();
  if (!selected) {
    refuseInput(selected.error(), "startRecording");
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    clearRecordingSession();
    return std::unexpected(error(RecordingError::Code::captureUnavailable, selected.error()));
  }
  const std::optional<std::string> device = *selected;
  const CaptureRecordingMode mode = currentMode();
  logRecordingRequest(mode, device);
  const auto requestedAt = SteadyClock::now();

  // The capture engine first.
  auto engineStarted = [&]() -> std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> {
    if (auto armed = ensureCaptureEngine(device, "startRecording", false); !armed) return std::unexpected(armed.error());
    auto file = temporaryFile("kiv-capture-" + Uuid::random().uuidString() + ".wav");
    if (!file) return std::unexpected(CaptureEngineError{"SuperFastCapture", -3, file.error()});
    return captureController().beginRecording(*file, requestedAt, mode);
  }();
  if (engineStarted) {
    // A fallback recording that this start replaces must not go on recording unseen.
    if (recorder_ && recorder_->isRecording()) {
      recorder_->stop();
      cancelMeterLoop();
    }
    const auto startedAt = SteadyClock::now();
    activeRecordingSamples_ = *engineStarted;
    activeRecordingSession_ = ActiveRecordingSession{startedAt, mode, RecordingBackend::captureEngine};
    logger().notice("Recording started mode=%s backend=%s startup=%s", std::string(rawValue(mode)),
                    std::string(rawValue(RecordingBackend::captureEngine)), seconds(startedAt - requestedAt));
    return {};
  }
  logger().error("Failed to start capture engine for mode=%s: %s; falling back to the fallback recorder",
                 std::string(rawValue(mode)), engineStarted.error().description());
  captureController().stop("capture-engine-start-failed");
  captureControllerDeviceID_.reset();

  // Then the fallback recorder.
  auto recorder = primeRecorder();
  if (!recorder) {
    logger().error("Failed to start recording: %s", recorder.error());
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    clearRecordingSession();
    return std::unexpected(error(RecordingError::Code::captureUnavailable,
                                 engineStarted.error().description() + "; fallback recorder: " + recorder.error()));
  }
  const auto before = SteadyClock::now();
  if (!(*recorder)->record()) {
    logger().error("Fallback recorder refused to start recording");
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    clearRecordingSession();
    return std::unexpected(error(RecordingError::Code::captureUnavailable,
                                 engineStarted.error().description() + "; the fallback recorder could not record"));
  }
  const auto startedAt = SteadyClock::now();
  activeRecordingSamples_ = (*recorder)->samples();
  activeRecordingSession_ = ActiveRecordingSession{startedAt, mode, RecordingBackend::recorderFallback};
  startMeterLoop();
  logger().notice("Recording started mode=%s backend=%s recordCall=%s totalStart=%s", std::string(rawValue(mode)),
                  std::string(rawValue(RecordingBackend::recorderFallback)), seconds(startedAt - before),
                  seconds(startedAt - requestedAt));
  return {};
}

// MARK: - Stop

RecordingClientLive::StopBegin RecordingClientLive::beginStop() {
  StopBegin begin;
  begin.capturedID = recordingSessionID_;
  begin.captured = activeRecordingSession_;
  begin.captureEnginePath = (begin.captured && begin.captured->backend == RecordingBackend::captureEngine) ||
                            (captureController_ && captureController_->hasActiveRecording());
  if (begin.captureEnginePath) begin.estimate = captureController_ ? captureController_->makeStopTimingEstimate()
                                                                   : StopTimingEstimate{};
  return begin;
}

std::expected<fs::path, RecordingError> RecordingClientLive::finishStop(const StopBegin& begin) {
  // Another operation may have run between the two jobs of this stop, on either back end: a start (this
  // stop must not end the newer recording) or another stop of the same recording (which took its file).
  if (!isCurrentSession(begin.capturedID)) {
    logger().notice("Ignoring stale stop request after a newer recording session started");
    return std::unexpected(error(RecordingError::Code::staleStop, "a newer recording replaced this one"));
  }
  const CaptureRecordingMode mode = currentMode();
  const auto url = captureController_ ? captureController_->finishRecording(mode == CaptureRecordingMode::superFast)
                                      : std::nullopt;
  const auto now = SteadyClock::now();
  std::expected<fs::path, RecordingError> result = std::unexpected(error(RecordingError::Code::nothingRecorded, ""));
  if (url) {
    const ActiveRecordingSession session =
        begin.captured.value_or(ActiveRecordingSession{now, mode, RecordingBackend::captureEngine});
    cancelMeterLoop();
    clearRecordingSession();
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    lastRecordingEndedAt_ = now;
    logger().notice("Recording stopped mode=%s backend=%s duration=%s", std::string(rawValue(session.mode)),
                    std::string(rawValue(session.backend)), seconds(now - session.startedAt));
    if (mode == CaptureRecordingMode::standard) {
      stopCaptureEngine("mode-disabled-after-stop");
      releaseRecorder("capture-engine-stop");
    }
    result = *url;
  } else {
    const ActiveRecordingSession session =
        begin.captured.value_or(ActiveRecordingSession{now, mode, RecordingBackend::recorderFallback});
    const bool wasRecording = recorder_ && recorder_->isRecording();
    if (recorder_) recorder_->stop();
    cancelMeterLoop();
    clearRecordingSession();
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    lastRecordingEndedAt_ = now;
    if (!wasRecording) {
      logger().notice("stopRecording() called while recorder was idle");
    } else {
      logger().notice("Recording stopped mode=%s backend=%s duration=%s", std::string(rawValue(session.mode)),
                      std::string(rawValue(session.backend)), seconds(now - session.startedAt));
    }
    // Only a fallback recording of this session may be answered: the fixed file otherwise still holds an
    // earlier recording's audio.
    const bool fallbackSession = begin.captured && begin.captured->backend == RecordingBackend::recorderFallback;
    if (wasRecording || fallbackSession) {
      result = copyFallbackRecording();
      if (result && session.backend == RecordingBackend::recorderFallback) {
        if (auto primed = primeRecorderForNextSession(); !primed) {
          isRecorderPrimedForNextSession_ = false;
          logger().error("Failed to prime recorder fallback: %s", primed.error());
        }
      } else if (!result) {
        isRecorderPrimedForNextSession_ = false;
        logger().error("Failed to copy recording: %s", result.error().message);
      }
    } else if (begin.captured) {
      // A capture-engine recording whose file was dropped (a failed write).
      result = std::unexpected(error(RecordingError::Code::recordingLost, "the recording's file could not be written"));
    } else {
      result = std::unexpected(error(RecordingError::Code::nothingRecorded, "no recording was running"));
    }
    if (mode == CaptureRecordingMode::standard) stopCaptureEngine("standard-stop");
  }
  applyDeferredCaptureRestart();
  resumeMediaIfNeeded();
  return result;
}

std::expected<fs::path, RecordingError> RecordingClientLive::copyFallbackRecording() {
  if (!recorder_) return std::unexpected(error(RecordingError::Code::recordingLost, "missingRecordingOnDisk"));
  const fs::path source = recorder_->url();
  std::error_code ec;
  if (!fs::exists(source, ec)) return std::unexpected(error(RecordingError::Code::recordingLost, "missingRecordingOnDisk"));
  const fs::path target = source.parent_path() / ("kiv-recording-" + Uuid::random().uuidString() + ".wav");
  if (fs::exists(target, ec) && !fs::remove(target, ec))
    return std::unexpected(error(RecordingError::Code::recordingLost, ec.message()));
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec))
    return std::unexpected(error(RecordingError::Code::recordingLost, ec.message()));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  return target;
}

// MARK: - Environment changes

void RecordingClientLive::installEnvironmentObservers() {
  if (isObservingSystemChanges_) return;
  isObservingSystemChanges_ = true;
  if (auto& observe = configuration_.environment.observeEnvironmentChanges) {
    environmentObservation_ = observe([weak = weak_from_this()](const std::string& reason) {
      if (auto self = weak.lock()) self->scheduleEnvironmentChange(reason, true);
    });
  }
  logger().notice("Installed recording environment observers");
}

void RecordingClientLive::removeEnvironmentObservers() {
  if (!isObservingSystemChanges_) return;
  isObservingSystemChanges_ = false;
  ++environmentChangeGeneration_;
  if (environmentChangeDebounce_.joinable()) {
    environmentChangeDebounce_.request_stop();
    environmentChangeDebounce_.join();
  }
  environmentObservation_.cancel();
}

void RecordingClientLive::scheduleEnvironmentChange(std::string reason, bool force) {
  executor_.post([this, reason = std::move(reason), force] {
    if (!isObservingSystemChanges_) return;  // cleaned up: nothing restarts any more
    if (environmentChangeDebounce_.joinable()) {
      environmentChangeDebounce_.request_stop();
      environmentChangeDebounce_.join();
    }
    const auto generation = ++environmentChangeGeneration_;
    environmentChangeDebounce_ = std::jthread([this, reason, force, generation](std::stop_token stop) {
      if (!configuration_.clock.sleep(std::chrono::milliseconds(250), stop)) return;
      executor_.post([this, reason, force, generation] {
        if (generation == environmentChangeGeneration_) handleEnvironmentChange(reason, force);
      });
    });
  });
}

void RecordingClientLive::handleEnvironmentChange(const std::string& reason, bool force) {
  auto& input = configuration_.environment.defaultInputDevice;
  auto& output = configuration_.environment.defaultOutputDevice;
  const bool busy =
      (recorder_ && recorder_->isRecording()) || (captureController_ && captureController_->hasActiveRecording());
  const bool armed = captureController_ && captureController_->isEngineRunning();
  logger().notice(
      "Capture environment changed reason=%s activeRecording=%{bool}d input=%s output=%s captureEngineArmed=%{bool}d "
      "primed=%{bool}d",
      reason, busy, describe(input ? input() : std::nullopt), describe(output ? output() : std::nullopt), armed,
      isRecorderPrimedForNextSession_);
  if (busy) {
    deferredCaptureRestartReason_ = reason;
    isRecorderPrimedForNextSession_ = false;
    lastPrimedDeviceID_.reset();
    logger().notice("Deferring capture restart until current recording stops reason=%s", reason);
    return;
  }
  deferredCaptureRestartReason_.reset();
  const auto device = selectInputDevice();
  if (!device) {
    refuseInput(device.error(), reason);
    return;
  }
  if (currentMode() == CaptureRecordingMode::superFast) {
    releaseRecorder("environment-change-" + reason);
    if (auto restarted = ensureCaptureEngine(*device, reason, force); !restarted)
      logger().error("Failed to restart capture engine after %s: %s", reason, restarted.error().description());
    return;
  }
  stopCaptureEngine(reason);
  const bool rebuild = recorder_ != nullptr || isRecorderPrimedForNextSession_;
  releaseRecorder("environment-change-" + reason);
  if (!rebuild) {
    logger().debug("No warm recorder state to rebuild after reason=%s", reason);
    return;
  }
  if (auto primed = primeRecorderForNextSession(); primed)
    logger().notice("Recorder re-primed after reason=%s", reason);
  else
    logger().error("Failed to re-prime recorder after %s: %s", reason, primed.error());
}

void RecordingClientLive::applyDeferredCaptureRestart() {
  if (!deferredCaptureRestartReason_) return;
  const std::string reason = *deferredCaptureRestartReason_;
  logger().notice("Applying deferred capture restart reason=%s", reason);
  handleEnvironmentChange("deferred-" + reason, true);
}

// MARK: - The record

RecordingClient RecordingClient::live(std::shared_ptr<RecordingClientLive> service) {
  RecordingClient client;
  client.startRecording = [service] { return service->startRecording(); };
  client.stopRecording = [service] { return service->stopRecording(); };
  client.requestMicrophoneAccess = [service] { return service->requestMicrophoneAccess(); };
  client.observeAudioLevel = [service](LevelHandler handler) { return service->observeAudioLevel(std::move(handler)); };
  client.getAvailableInputDevices = [service] { return service->getAvailableInputDevices(); };
  client.getDefaultInputDeviceName = [service] { return service->getDefaultInputDeviceName(); };
  client.warmUpRecorder = [service] { service->warmUpRecorder(); };
  client.cleanup = [service] { service->cleanup(); };
  client.liveSamples = [service] { return service->liveSamples(); };
  return client;
}
