/*
 * Runs recordings over two back ends: the capture engine is tried first, and the fallback recorder
 * takes over when the engine cannot start. The session id, the active session and its samples are
 * touched only in jobs on one serial executor. A stop takes two such jobs with a wait between
 * them, and the id noted in the first decides whether the second still applies. Changes of the
 * audio environment arrive through the watch; during a recording they are only noted, and the stop
 * carries them out.
 */
#include "Murla/Clients/Recording/RecordingClientLive.h"

#include <cmath>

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

// The configuration with every absent member filled in.
RecordingClientLive::Configuration withDefaults(RecordingClientLive::Configuration configuration) {
  // A clock counts as absent when its sleep is unimplemented; the whole clock is then replaced,
  // not just that member.
  if (!configuration.clock.sleep.isImplemented()) configuration.clock = Clock::live();
  if (!configuration.superFastModeEnabled)
    configuration.superFastModeEnabled = [] {
      // A fresh read each time: the settings may change between two operations.
      return Shared<MurlaSettings>(settingsFileKey()).get().superFastModeEnabled;
    };
  if (!configuration.openInputStream)
    configuration.openInputStream = [](const std::optional<std::string>& source, AudioInputStream::Callbacks callbacks) {
      return PulseInputStream::open(source, std::move(callbacks));
    };
  if (!configuration.makeRecorder)
    configuration.makeRecorder = [](const fs::path& url) { return PulseSimpleRecorder::create(url); };
  return configuration;
}

}  // namespace

std::shared_ptr<RecordingClientLive> RecordingClientLive::make(Configuration configuration, EnvironmentWatch watch) {
  // The callbacks rely on weak_from_this(), which gives a usable pointer only once a shared_ptr
  // owns the object. The observers are therefore installed from here and not from the constructor.
  std::shared_ptr<RecordingClientLive> service(new RecordingClientLive(std::move(configuration)));
  if (watch == EnvironmentWatch::atOnce) {
    // The queued job holds only a weak pointer: it does not prolong the service's life and does
    // nothing when the service has gone.
    service->executor_.post([weak = std::weak_ptr(service)] {
      if (auto self = weak.lock()) self->installEnvironmentObservers();
    });
  }
  return service;
}

void RecordingClientLive::watchEnvironment() {
  // Posted, so the caller does not wait for the check; once the watch is running, a further call
  // changes nothing.
  executor_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->catchUpWithTheEnvironment();
  });
}

// configuration_ must be initialised before the members that copy from it. Functions given to
// members take plain `this`, as those members live inside the service. The meter loop asks for the
// recorder through a function because a release destroys the recorder and a later start makes
// another.
RecordingClientLive::RecordingClientLive(Configuration configuration)
    : configuration_(withDefaults(std::move(configuration))),
      captureEngine_({[this] { return makeCaptureController(); }, [this](const auto& device) { return describe(device); }}),
      fallback_({configuration_.makeRecorder, [this] { return temporaryFile("recording.wav"); },
                 configuration_.environment.defaultInputDevice, [this](const auto& device) { return describe(device); }}),
      meterLoop_(executor_, levels_, [this] { return fallback_.recorder(); }),
      mediaPausing_(executor_, configuration_.environment.quietOtherAudio),
      environmentWatch_(executor_, configuration_.clock,
                        [this](const std::string& reason, bool force) { handleEnvironmentChange(reason, force); }) {}

RecordingClientLive::~RecordingClientLive() { environmentWatch_.shutdown(); }

// MARK: - Public operations

std::expected<void, RecordingError> RecordingClientLive::startRecording() {
  // The whole start is one job, so no other job on the executor sees a half-started session.
  return executor_.run([this] { return start(); });
}

std::expected<fs::path, RecordingError> RecordingClientLive::stopRecording() {
  // The first job notes which session is meant and how long audio may still be in flight; nothing
  // is stopped yet.
  const StopBegin begin = executor_.run([this] { return beginStop(); });
  if (begin.captureEnginePath) {
    const auto& e = begin.estimate;
    logger().debug("Waiting %s before finalizing capture-engine recording callbackInterval=%s bufferDuration=%s",
                   secondsText(e.gracePeriod), secondsText(e.callbackInterval), secondsText(e.bufferDuration));
    // The wait happens here, off the executor, so that other operations may run meanwhile.
    const auto wait = std::chrono::milliseconds(std::lround(e.gracePeriod * 1000.0));
    // The grace period is in seconds, so 0.045 was rounded to 45 ms above. An empty stop token can
    // never be signalled, so nothing cuts the wait short through it.
    configuration_.clock.sleep(wait, std::stop_token{});
  }
  return executor_.run([this, &begin] { return finishStop(begin); });
}

bool RecordingClientLive::requestMicrophoneAccess() {
  // Without a configured check, access counts as allowed. This runs on the caller's thread, and on
  // the executor when start() asks.
  return configuration_.microphoneAuthorized ? configuration_.microphoneAuthorized() : true;
}

Subscription RecordingClientLive::observeAudioLevel(RecordingClient::LevelHandler handler) {
  // Needs no job on the executor, because the broadcaster has a lock of its own.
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
      // A failure is only logged: the next start arms the engine again and can still turn to the
      // fallback recorder.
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
    // Clearing the id also makes a stop that is waiting between its two jobs stale, so its second
    // job ends without looking for a file.
    clearRecordingSession();
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    // The watch ends before the teardown, so that no environment change arms capture again behind
    // it.
    environmentWatch_.stop();
    stopCaptureEngine("cleanup");
    releaseRecorder("cleanup");
    // Quitting must not leave the user's players paused or the output muted.
    mediaPausing_.resumeNow();
    logger().notice("RecordingClient cleaned up");
  });
}

std::optional<SampleSnapshot> RecordingClientLive::liveSamples() {
  // Only the shared pointer is fetched on the executor. The snapshot is taken on the calling
  // thread, and the pointer keeps the samples alive even if the recording stops in between.
  const auto samples = executor_.run([this] { return activeRecordingSamples_; });
  if (!samples) return std::nullopt;
  return samples->snapshot();
}

std::optional<std::chrono::nanoseconds> RecordingClientLive::firstCapturedBufferLatency() {
  return executor_.run([this]() -> std::optional<std::chrono::nanoseconds> {
    // Uses existing() because controller() would create an engine merely to answer a question
    // about it.
    auto* controller = captureEngine_.existing();
    return controller ? controller->firstBufferLatency() : std::nullopt;
  });
}

bool RecordingClientLive::isCaptureEngineRunning() {
  return executor_.run([this] { return captureEngine_.isRunning(); });
}

// MARK: - Helpers

CaptureRecordingMode RecordingClientLive::currentMode() const {
  // Asked anew on each call, so the mode can differ between the start and the stop of one
  // recording; finishStop() acts on the mode at the stop.
  return configuration_.superFastModeEnabled() ? CaptureRecordingMode::superFast : CaptureRecordingMode::standard;
}

std::expected<std::optional<std::string>, std::string> RecordingClientLive::selectInputDevice() {
  auto& select = configuration_.environment.selectInputDevice;
  // Without a selector the default-constructed result is a success holding no device id, so
  // recording goes on without a particular device.
  const auto device = select ? select() : std::expected<std::optional<std::string>, std::string>{};
  // A failed selection is passed on as well and drops a priming for whatever device it was made.
  fallback_.forgetPrimingUnlessFor(device);
  return device;
}

void RecordingClientLive::refuseInput(const std::string& why, const std::string& when) {
  logger().error("Not recording (%s): %s", when, why);
  // Nothing may keep capturing from that source in the background either.
  stopCaptureEngine("no-microphone-" + when);
  releaseRecorder("no-microphone-" + when);
}

std::string RecordingClientLive::describe(const std::optional<std::string>& device) const {
  // The local reference hides the member function of the same name, so the call below reaches the
  // configured function and does not recurse.
  auto& describe = configuration_.environment.describeDevice;
  if (describe) return describe(device);
  return device.value_or("none");
}

std::expected<fs::path, std::string> RecordingClientLive::temporaryFile(const std::string& name) const {
  if (configuration_.temporaryFolder) {
    auto folder = configuration_.temporaryFolder();
    // An error from the configured folder is final; the private temporary directory is used only
    // when no folder function was given.
    if (!folder) return std::unexpected(folder.error());
    return *folder / name;
  }
  auto file = PrivateTempDirectory::file(name);
  if (!file) return std::unexpected(file.error().message());
  return *file;
}

std::unique_ptr<SuperFastCaptureController> RecordingClientLive::makeCaptureController() {
  SuperFastCaptureController::Configuration c;
  c.openStream = configuration_.openInputStream;
  // Levels go straight from the capture side to the broadcaster without passing through the
  // executor, so a long job there does not hold them up.
  c.meter = [&levels = levels_](const Meter& meter) { levels.publish(meter); };
  // This arrives on one of the controller's threads, hence the detour through the watch. It is
  // forced because the device id may be unchanged, in which case ensure() would otherwise not
  // restart the engine.
  c.onEngineConfigurationChange = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->scheduleEnvironmentChange("capture-engine-configuration-changed", true);
  };
  return std::make_unique<SuperFastCaptureController>(std::move(c));
}

void RecordingClientLive::ensureInputUnmuted() {
  if (auto& unmute = configuration_.environment.ensureInputUnmuted) unmute();
}

void RecordingClientLive::logRecordingRequest(CaptureRecordingMode mode, const std::optional<std::string>& device) {
  const std::string idle = lastRecordingEndedAt_ ? seconds(SteadyClock::now() - *lastRecordingEndedAt_) : "n/a";
  auto& output = configuration_.environment.defaultOutputDevice;
  logger().notice("Recording requested mode=%s idle=%s input=%s output=%s fallbackPrimed=%{bool}d",
                  std::string(rawValue(mode)), idle, describe(device), describe(output ? output() : std::nullopt),
                  fallback_.isPrimed());
}

std::expected<void, CaptureEngineError> RecordingClientLive::ensureCaptureEngine(
    const std::optional<std::string>& device, const std::string& reason, bool force) {
  return captureEngine_.ensure(device, reason, force, currentMode() == CaptureRecordingMode::superFast);
}

void RecordingClientLive::stopCaptureEngine(const std::string& reason) { captureEngine_.stop(reason); }

void RecordingClientLive::releaseRecorder(const std::string& reason) {
  // The loop reads the recorder, so it has to be cancelled before the release destroys that
  // recorder.
  meterLoop_.cancel();
  fallback_.release(reason);
}

void RecordingClientLive::clearRecordingSession() {
  // The session's pending media job checks the identity, so clearing it also cancels that job.
  recordingSessionID_.reset();
}

// MARK: - Start

std::expected<void, RecordingError> RecordingClientLive::start() {
  // Checked before anything is changed, so a refusal leaves a recording already under way as it
  // is.
  if (!requestMicrophoneAccess()) {
    logger().error("startRecording aborted: microphone access is not allowed");
    return std::unexpected(error(RecordingError::Code::microphoneNotAuthorized, "microphone access is not allowed"));
  }
  ensureInputUnmuted();
  const Uuid id = Uuid::random();
  // From here on the earlier session is outdated: a stop still waiting for it becomes stale, and
  // its pending media job finds that it is no longer current.
  recordingSessionID_ = id;
  // The executor runs one job at a time, so this one waits until the start is over. If the start
  // fails, the id has been cleared by then and nothing gets paused or muted.
  if (configuration_.environment.quietOtherAudio)
    executor_.post([weak = weak_from_this(), id] {
      if (auto self = weak.lock()) self->mediaPausing_.pauseFor([&] { return self->isCurrentSession(id); });
    });
  const auto selected = selectInputDevice();
  if (!selected) {
    // This stops both back ends, including a recording that this start was to replace, which is
    // why the session state is cleared along with them.
    refuseInput(selected.error(), "startRecording");
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    clearRecordingSession();
    return std::unexpected(error(RecordingError::Code::captureUnavailable, selected.error()));
  }
  const std::optional<std::string> device = *selected;
  const CaptureRecordingMode mode = currentMode();
  logRecordingRequest(mode, device);
  // Taken before the engine is armed, so the startup times logged below include the arming.
  const auto requestedAt = SteadyClock::now();

  // The capture engine first.
  auto engineStarted = [&]() -> std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> {
    // Not forced: an engine already armed on this device is not stopped first, which would cost
    // the audio kept from before the start.
    if (auto armed = ensureCaptureEngine(device, "startRecording", false); !armed) return std::unexpected(armed.error());
    auto file = temporaryFile("kiv-capture-" + Uuid::random().uuidString() + ".wav");
    // A missing folder is reported as an engine error, so that it too leads on to the fallback
    // recorder.
    if (!file) return std::unexpected(CaptureEngineError{"SuperFastCapture", -3, file.error()});
    return captureEngine_.controller().beginRecording(*file, requestedAt, mode);
  }();
  if (engineStarted) {
    // A fallback recording that this start replaces must not go on recording unseen.
    if (fallback_.isRecording()) {
      fallback_.stop();
      meterLoop_.cancel();
    }
    const auto startedAt = SteadyClock::now();
    activeRecordingSamples_ = *engineStarted;
    // The back end noted here matters at the stop: it decides whether to wait for audio in flight
    // and whether the fallback recorder's file may be answered.
    activeRecordingSession_ = ActiveRecordingSession{startedAt, mode, RecordingBackend::captureEngine};
    logger().notice("Recording started mode=%s backend=%s startup=%s", std::string(rawValue(mode)),
                    std::string(rawValue(RecordingBackend::captureEngine)), seconds(startedAt - requestedAt));
    return {};
  }
  logger().error("Failed to start capture engine for mode=%s: %s; falling back to the fallback recorder",
                 std::string(rawValue(mode)), engineStarted.error().description());
  // Ends whatever the failed attempt left running, so that the engine does not go on capturing
  // beside the fallback recorder.
  captureEngine_.stop("capture-engine-start-failed");

  // Then the fallback recorder.
  auto recorder = fallback_.prime();
  if (!recorder) {
    logger().error("Failed to start recording: %s", recorder.error());
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    clearRecordingSession();
    return std::unexpected(error(RecordingError::Code::captureUnavailable,
                                 engineStarted.error().description() + "; fallback recorder: " + recorder.error()));
  }
  const auto before = SteadyClock::now();
  // prime() has already used up the preparation, so after a refusal the next start prepares the
  // recorder again.
  if (!(*recorder)->record(device)) {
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
  // Only this back end needs the loop, since the capture engine publishes its levels through the
  // meter callback.
  meterLoop_.start();
  logger().notice("Recording started mode=%s backend=%s recordCall=%s totalStart=%s", std::string(rawValue(mode)),
                  std::string(rawValue(RecordingBackend::recorderFallback)), seconds(startedAt - before),
                  seconds(startedAt - requestedAt));
  return {};
}

// MARK: - Stop

RecordingClientLive::StopBegin RecordingClientLive::beginStop() {
  StopBegin begin;
  // The id and the session are copied, because another operation may replace both members during
  // the wait.
  begin.capturedID = recordingSessionID_;
  begin.captured = activeRecordingSession_;
  // Either sign is enough: the session names the engine as its back end, or the engine itself
  // reports a recording under way.
  begin.captureEnginePath = (begin.captured && begin.captured->backend == RecordingBackend::captureEngine) ||
                            captureEngine_.hasActiveRecording();
  auto* controller = captureEngine_.existing();
  if (begin.captureEnginePath) begin.estimate = controller ? controller->makeStopTimingEstimate() : StopTimingEstimate{};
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
  auto* controller = captureEngine_.existing();
  // The engine is asked first, whichever back end the session names. Without a controller or a
  // finished file, the branch for the fallback recorder settles the answer.
  const auto url = controller ? controller->finishRecording(mode == CaptureRecordingMode::superFast) : std::nullopt;
  const auto now = SteadyClock::now();
  // Both branches below assign a result of their own, so this empty message never reaches the
  // caller.
  std::expected<fs::path, RecordingError> result = std::unexpected(error(RecordingError::Code::nothingRecorded, ""));
  if (url) {
    // Without a captured session the start time is taken as now, and the logged duration comes out
    // as zero.
    const ActiveRecordingSession session =
        begin.captured.value_or(ActiveRecordingSession{now, mode, RecordingBackend::captureEngine});
    meterLoop_.cancel();
    clearRecordingSession();
    activeRecordingSession_.reset();
    activeRecordingSamples_.reset();
    lastRecordingEndedAt_ = now;
    logger().notice("Recording stopped mode=%s backend=%s duration=%s", std::string(rawValue(session.mode)),
                    std::string(rawValue(session.backend)), seconds(now - session.startedAt));
    // In standard mode nothing stays open between recordings. This also covers super-fast mode
    // being switched off during the recording; while it stays on, the engine is left to gather
    // audio for the next start.
    if (mode == CaptureRecordingMode::standard) {
      stopCaptureEngine("mode-disabled-after-stop");
      releaseRecorder("capture-engine-stop");
    }
    result = *url;
  } else {
    const ActiveRecordingSession session =
        begin.captured.value_or(ActiveRecordingSession{now, mode, RecordingBackend::recorderFallback});
    // Has to be read before stop(), which ends the very state it asks about.
    const bool wasRecording = fallback_.isRecording();
    fallback_.stop();
    meterLoop_.cancel();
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
    // A fallback session counts even when the recorder has already ended by itself, because the
    // file then still holds this session's audio.
    if (wasRecording || fallbackSession) {
      result = fallback_.copyRecording();
      // Priming comes only after a successful copy, as it readies the same file for new audio. A
      // stop without a captured session counts as a fallback one here.
      if (result && session.backend == RecordingBackend::recorderFallback) {
        if (auto primed = fallback_.primeForNextSession(); !primed) {
          fallback_.markUnprimed();
          logger().error("Failed to prime recorder fallback: %s", primed.error());
        }
      } else if (!result) {
        fallback_.markUnprimed();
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
  // Must follow the clearing of the session; otherwise handleEnvironmentChange() would still find
  // a recording active and defer the change once more. A stale stop returns earlier and leaves the
  // deferred change to the newer recording's stop.
  applyDeferredCaptureRestart();
  // Posted as a separate job, so the caller gets its file without waiting for players and volume
  // to be restored.
  mediaPausing_.resumeLater();
  return result;
}

// MARK: - Environment changes

void RecordingClientLive::installEnvironmentObservers() {
  environmentWatch_.start(configuration_.environment.observeEnvironmentChanges,
                          [weak = weak_from_this()](const std::string& reason) {
                            // Forced, so the engine restarts even when the change leaves the
                            // selected device id as it was.
                            if (auto self = weak.lock()) self->scheduleEnvironmentChange(reason, true);
                          });
}

void RecordingClientLive::catchUpWithTheEnvironment() {
  // Returning here keeps the observers from being installed twice.
  if (environmentWatch_.isWatching()) return;
  installEnvironmentObservers();
  // What was armed before the watch began may be on a device that has gone or is no longer the default.
  // Not forced: capture on the device of now stays as it is. A recording under way holds the check back
  // until it stops, as it holds back any change.
  if (captureEngine_.isRunning() || fallback_.isPrimed()) handleEnvironmentChange("environment-watch-started", false);
}

void RecordingClientLive::scheduleEnvironmentChange(std::string reason, bool force) {
  // The way back is the function given to the watch in the constructor, which calls
  // handleEnvironmentChange().
  environmentWatch_.schedule(std::move(reason), force);
}

// During a recording, only the reason is kept and the priming dropped. Otherwise the input is
// selected anew: super-fast mode arms the engine on it, while standard mode stops the engine and
// primes the fallback recorder again if there was one.
void RecordingClientLive::handleEnvironmentChange(const std::string& reason, bool force) {
  auto& input = configuration_.environment.defaultInputDevice;
  auto& output = configuration_.environment.defaultOutputDevice;
  // A recording whose capture ended by itself (its source went away) is still the user's until it stops:
  // its file must stay.
  const bool busy = activeRecordingSession_.has_value() || fallback_.isRecording() || captureEngine_.hasActiveRecording();
  const bool armed = captureEngine_.isRunning();
  logger().notice(
      "Capture environment changed reason=%s activeRecording=%{bool}d input=%s output=%s captureEngineArmed=%{bool}d "
      "primed=%{bool}d",
      reason, busy, describe(input ? input() : std::nullopt), describe(output ? output() : std::nullopt), armed,
      fallback_.isPrimed());
  if (busy) {
    // A later change overwrites the reason of an earlier one; a single restart at the stop serves
    // for both.
    deferredCaptureRestartReason_ = reason;
    fallback_.forgetPriming();
    logger().notice("Deferring capture restart until current recording stops reason=%s", reason);
    return;
  }
  // The work below covers a deferred change too, so the stop need not repeat it.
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
  // Has to be read before releaseRecorder(), which drops the recorder and clears the primed flag.
  const bool rebuild = fallback_.recorder() != nullptr || fallback_.isPrimed();
  releaseRecorder("environment-change-" + reason);
  if (!rebuild) {
    logger().debug("No warm recorder state to rebuild after reason=%s", reason);
    return;
  }
  if (auto primed = fallback_.primeForNextSession(); primed)
    logger().notice("Recorder re-primed after reason=%s", reason);
  else
    logger().error("Failed to re-prime recorder after %s: %s", reason, primed.error());
}

void RecordingClientLive::applyDeferredCaptureRestart() {
  if (!deferredCaptureRestartReason_) return;
  // Copied, because handleEnvironmentChange() resets the stored reason while its own argument is
  // still in use.
  const std::string reason = *deferredCaptureRestartReason_;
  logger().notice("Applying deferred capture restart reason=%s", reason);
  // Whether the deferred change was forced is not stored, so the restart is forced in any case.
  handleEnvironmentChange("deferred-" + reason, true);
}

// MARK: - The record

RecordingClient RecordingClient::live(std::shared_ptr<RecordingClientLive> service) {
  // Every closure holds the shared pointer, so the service lives at least as long as any copy of
  // this record.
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
