#pragma once
// The recording service behind RecordingClient. Two back ends: the capture engine
// (SuperFastCaptureController), always tried first, and the fallback recorder (an independent recorder
// writing its own file), which takes over in the same start when the engine cannot start.
//
// Files, all in the application's private temporary folder: "kiv-capture-<UUID>.wav" per capture-engine
// recording; the fallback recorder's fixed "recording.wav", copied at each stop to
// "kiv-recording-<UUID>.wav". The service deletes none of them; the file a stop answers is the caller's.
//
// Threads: every operation runs on the service's own serial executor, one at a time; the public members
// block their caller until done and may be called from any thread except that executor. stopRecording
// runs as two jobs, with a capture-engine stop's grace wait between them on its caller's thread, so other
// operations (a new start, another stop) may run between them; the session identity tells a stale stop
// apart afterwards, on either back end. Media actions for a session run as separate jobs on the executor
// after the start has returned.
//
// Its parts, each in a file of its own: RecordingCaptureEngine (the engine and the device it is armed on),
// FallbackRecorder and its FallbackMeterLoop, MediaPausing (other audio quieted while recording) and
// EnvironmentChangeWatch (device and wake events, debounced). This class decides which back end records,
// and when capture is restarted.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Murla/Clients/Recording/CaptureRecordingMode.h"
#include "Murla/Clients/Recording/EnvironmentChangeWatch.h"
#include "Murla/Clients/Recording/FallbackMeterLoop.h"
#include "Murla/Clients/Recording/FallbackRecorder.h"
#include "Murla/Clients/Recording/LevelBroadcaster.h"
#include "Murla/Clients/Recording/MediaPausing.h"
#include "Murla/Clients/Recording/RecordingCaptureEngine.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/Recording/RecordingEnvironment.h"
#include "Murla/Clients/Recording/SuperFastCaptureController.h"
#include "Murla/Platform/AudioCapture/AudioInputStream.h"
#include "Murla/Platform/AudioCapture/AudioRecorder.h"
#include "MurlaCore/Shared/SerialExecutor.h"
#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Store/Clock.h"

class RecordingClientLive : public std::enable_shared_from_this<RecordingClientLive> {
 public:
  struct Configuration {
    // Read whenever the service needs the mode (absent: the setting of the shared settings value).
    std::function<bool()> superFastModeEnabled;
    // Whether recording from the microphone is allowed (absent: always).
    std::function<bool()> microphoneAuthorized;
    RecordingEnvironment environment;
    // The capture engine's stream (absent: PulseAudio) and the fallback recorder (absent: PulseAudio's
    // simple API).
    AudioInputStreamOpener openInputStream;
    AudioRecorderFactory makeRecorder;
    // The grace wait of a stop and the debounce of environment changes (unset: Clock::live()).
    Clock clock;
    // Where recordings go (absent: PrivateTempDirectory).
    std::function<std::expected<std::filesystem::path, std::string>()> temporaryFolder;
  };

  // When the service starts watching the audio environment (device and wake events).
  enum class EnvironmentWatch {
    atOnce,
    // Once watchEnvironment() is called: the application does once its hotkey is live, as the observers
    // connect to the audio server and the system bus.
    whenAsked,
  };
  // Creates the service.
  static std::shared_ptr<RecordingClientLive> make(Configuration configuration,
                                                   EnvironmentWatch watch = EnvironmentWatch::atOnce);
  // Starts watching the audio environment, when it was not yet. A change made before that is caught up
  // with: capture that was armed (or a recorder primed) is checked against the devices of now.
  void watchEnvironment();
  ~RecordingClientLive();

  std::expected<void, RecordingError> startRecording();
  std::expected<std::filesystem::path, RecordingError> stopRecording();
  bool requestMicrophoneAccess();
  Subscription observeAudioLevel(RecordingClient::LevelHandler handler);
  std::vector<AudioInputDevice> getAvailableInputDevices();
  std::optional<std::string> getDefaultInputDeviceName();
  void warmUpRecorder();
  void cleanup();
  std::optional<SampleSnapshot> liveSamples();

  // An environment event (any thread): collected for 0.25 s, then capture is restarted, or, while a
  // recording runs, once it has stopped.
  void scheduleEnvironmentChange(std::string reason, bool force);

  // For measurements: the running capture-engine recording's time from start request to first buffer.
  std::optional<std::chrono::nanoseconds> firstCapturedBufferLatency();
  // Whether the capture engine runs (between recordings only in super-fast mode).
  bool isCaptureEngineRunning();

 private:
  struct ActiveRecordingSession {
    std::chrono::steady_clock::time_point startedAt;
    CaptureRecordingMode mode;
    RecordingBackend backend;
  };
  // What a stop learned in its first job.
  struct StopBegin {
    std::optional<Uuid> capturedID;
    std::optional<ActiveRecordingSession> captured;
    bool captureEnginePath = false;
    StopTimingEstimate estimate;
  };
  // Tests: runs other operations between the two jobs of a stop, as other threads' jobs can come between them.
  friend struct RecordingStopInterleaving;

  explicit RecordingClientLive(Configuration configuration);

  // All below run on the executor.
  CaptureRecordingMode currentMode() const;
  // The default source after the choice in the settings, or why it must not be recorded from.
  std::expected<std::optional<std::string>, std::string> selectInputDevice();
  // Logs why nothing is recorded from the default source and stops capturing from it.
  void refuseInput(const std::string& why, const std::string& when);
  std::string describe(const std::optional<std::string>& device) const;
  std::expected<std::filesystem::path, std::string> temporaryFile(const std::string& name) const;
  std::unique_ptr<SuperFastCaptureController> makeCaptureController();
  void ensureInputUnmuted();
  void logRecordingRequest(CaptureRecordingMode mode, const std::optional<std::string>& device);
  std::expected<void, CaptureEngineError> ensureCaptureEngine(const std::optional<std::string>& device,
                                                              const std::string& reason, bool force);
  void stopCaptureEngine(const std::string& reason);
  void releaseRecorder(const std::string& reason);
  void clearRecordingSession();
  bool isCurrentSession(const std::optional<Uuid>& id) const { return recordingSessionID_ == id; }
  std::expected<void, RecordingError> start();
  StopBegin beginStop();
  std::expected<std::filesystem::path, RecordingError> finishStop(const StopBegin& begin);
  void handleEnvironmentChange(const std::string& reason, bool force);
  void applyDeferredCaptureRestart();
  void installEnvironmentObservers();
  void catchUpWithTheEnvironment();

  Configuration configuration_;
  LevelBroadcaster levels_;
  RecordingCaptureEngine captureEngine_;
  FallbackRecorder fallback_;
  FallbackMeterLoop meterLoop_;
  MediaPausing mediaPausing_;
  EnvironmentChangeWatch environmentWatch_;
  std::optional<Uuid> recordingSessionID_;
  std::optional<ActiveRecordingSession> activeRecordingSession_;
  std::shared_ptr<const LiveSampleBuffer> activeRecordingSamples_;  // the running recording's, as its writer appends
  std::optional<std::chrono::steady_clock::time_point> lastRecordingEndedAt_;
  std::optional<std::string> deferredCaptureRestartReason_;
  SerialExecutor executor_{"com.quarlen.murla.Recording"};  // last: destroyed first, its jobs use the rest
};
