#pragma once
// The capture engine of the recording service: one capture stream on the chosen source whose buffers are
// converted to 16 kHz mono float (first channel only) and then either written to the running recording's
// file and kept in memory for live readers (with a level for each buffer) or, between recordings in keep-warm mode, kept in a one-second ring
// buffer from which the next recording takes 0.45 s of pre-roll. It also measures the cadence of the
// buffers, from which a stop derives how long to wait before closing the file.
//
// Threads: the owner (the recording service's executor) calls every member. The stream's audio thread
// only copies each buffer and hands it to the processing queue, which converts, meters and writes, one
// buffer at a time; the queries below run synchronously on that queue, so they take effect after every
// buffer already handed over. `meter` and `onEngineConfigurationChange` are called on the processing
// queue and on the stream's audio thread respectively; neither may call back into the controller
// synchronously.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Clients/Recording/CaptureRecordingMode.h"
#include "Murla/Clients/Recording/FloatRingBuffer.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/Recording/StopTiming.h"
#include "Murla/Platform/AudioCapture/AudioInputStream.h"
#include "MurlaCore/Audio/LiveSampleBuffer.h"
#include "MurlaCore/Shared/SerialExecutor.h"

class SuperFastCaptureController {
 public:
  static constexpr int targetSampleRate = 16000;
  static constexpr double preRollSeconds = 0.45;
  static constexpr std::size_t ringBufferCapacity = 16000;  // 1.0 s

  struct Configuration {
    AudioInputStreamOpener openStream;
    std::function<void(const Meter&)> meter;
    std::function<void()> onEngineConfigurationChange;
  };

  explicit SuperFastCaptureController(Configuration configuration);
  ~SuperFastCaptureController();  // stops with reason "unknown"
  SuperFastCaptureController(const SuperFastCaptureController&) = delete;
  SuperFastCaptureController& operator=(const SuperFastCaptureController&) = delete;

  // Sets the keep-warm flag and starts the engine on `source` (the default source when absent) unless it
  // runs already; a running engine is never restarted here, whatever its source.
  std::expected<void, CaptureEngineError> arm(const std::string& reason, bool keepWarm,
                                              const std::optional<std::string>& source = std::nullopt);
  // Drops the engine and an active recording (its file keeps what was written), empties the ring buffer
  // and the timing windows. Keeps the keep-warm flag.
  void stop(const std::string& reason);
  // Arms (keep-warm in super-fast mode, on the source last armed for) and opens `url` for writing, with the
  // pre-roll at its head in super-fast mode; the stream then hands over its next block at once, so the
  // recording's first buffer never waits for a whole buffer to gather. Answers the recording's samples,
  // which grow with its file: after each buffer they equal the file's samples, and after finishRecording
  // its whole content.
  std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> beginRecording(const std::filesystem::path& url,
                                                         std::chrono::steady_clock::time_point requestedAt,
                                                         CaptureRecordingMode mode);
  bool hasActiveRecording();
  // Closes and forgets the active recording and answers its file (absent when none was open); with
  // clearRingBuffer also empties the ring buffer.
  std::optional<std::filesystem::path> finishRecording(bool clearRingBuffer);
  StopTimingEstimate makeStopTimingEstimate();

  // Whether the engine exists and still delivers.
  bool isEngineRunning() const;
  // Time from the active recording's start request to its first captured buffer; absent before it.
  std::optional<std::chrono::nanoseconds> firstBufferLatency();
  std::size_t ringBufferSampleCount() const { return ringBuffer_.validSampleCount(); }

 private:
  struct Processing;  // the state owned by the processing queue

  void processTapBuffer(AudioInputBuffer buffer);
  std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> openRecordingFileWithPreRoll(const std::filesystem::path& url,
                                                                       std::chrono::steady_clock::time_point requestedAt,
                                                                       CaptureRecordingMode mode);

  Configuration configuration_;
  FloatRingBuffer ringBuffer_{ringBufferCapacity};
  std::unique_ptr<Processing> processing_;
  std::unique_ptr<AudioInputStream> engine_;
  std::optional<std::string> source_;
  SerialExecutor processingQueue_{"com.quarlen.murla.SuperFastCapture"};  // last: its jobs use the members above
};
