/*
 * Converts captured audio to 16 kHz and sends it either to a ring buffer, for use as pre-roll, or
 * to the file and live samples of the running recording. The stream's callback only posts buffers
 * to the processing queue; the converter, the ring buffer and the recording state are used on that
 * queue, and the public methods reach them through its run, which takes the place of a lock. arm
 * opens the stream, beginRecording arms when needed and opens the file, finishRecording completes
 * the file, and stop ends the stream and drops the state. engine_ and source_ are used outside the
 * queue.
 */
#include "Murla/Clients/Recording/SuperFastCaptureController.h"

#include <utility>
#include <vector>

#include "Murla/Clients/Recording/AudioLevel.h"
#include "Murla/Platform/AudioCapture/SoxrResampler.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

const Logger& logger() { return MurlaLog::recording(); }

}  // namespace

struct SuperFastCaptureController::Processing {
  struct ActiveRecording {
    std::filesystem::path url;
    AudioFileWriter file;
    // Shared with the caller of beginRecording, who gets it as const and can keep it after the
    // recording has ended.
    std::shared_ptr<LiveSampleBuffer> samples;
    SteadyTime requestedAt;
    double prependedDuration = 0;
    // Empty until the first buffer after the start has been processed; pre-roll does not count as
    // one.
    std::optional<std::chrono::nanoseconds> firstBufferLatency;
  };

  std::optional<SoxrResampler> converter;
  std::optional<ActiveRecording> activeRecording;
  bool keepWarmBuffer = false;
  std::optional<SteadyTime> lastProcessedBufferAt;
  TimingWindow recentCallbackIntervals;
  TimingWindow recentBufferDurations;

  // A converter from `rate` to 16 kHz, made when there is none for that rate; false when none can be made.
  bool ensureConverter(int rate) {
    // An existing converter is kept because it holds back samples between buffers. Replacing it at
    // the same rate would lose them and leave a gap.
    if (converter && converter->inputRate() == rate) return true;
    converter.reset();
    auto made = SoxrResampler::create(rate, targetSampleRate);
    if (!made) return false;
    converter.emplace(std::move(*made));
    return true;
  }

  void resetMeasurements() {
    // Without this, the pause between two runs of the engine would count as one very long interval
    // and stretch the grace period.
    lastProcessedBufferAt.reset();
    recentCallbackIntervals.clear();
    recentBufferDurations.clear();
  }
};

SuperFastCaptureController::SuperFastCaptureController(Configuration configuration)
    : configuration_(std::move(configuration)), processing_(std::make_unique<Processing>()) {}

SuperFastCaptureController::~SuperFastCaptureController() { stop("unknown"); }

std::expected<void, CaptureEngineError> SuperFastCaptureController::arm(const std::string& reason, bool keepWarm,
                                                                        const std::optional<std::string>& source) {
  // Comes before the check for a running engine, so that the mode also changes when nothing has to
  // be opened.
  processingQueue_.run([&] {
    const bool wasKeepingWarm = std::exchange(processing_->keepWarmBuffer, keepWarm);
    // Turning keep-warm off drops the stored audio; otherwise a later super fast recording could
    // begin with sound from long before.
    if (wasKeepingWarm && !keepWarm && !processing_->activeRecording) ringBuffer_.clear();
  });
  // A running engine is kept as it is and `source` is not compared with the current one. To change
  // the source, the engine has to be stopped first.
  if (isEngineRunning()) {
    logger().debug("Capture engine already armed reason=%s", reason);
    return {};
  }
  stop("restart-before-arm");

  AudioInputStream::Callbacks callbacks;
  callbacks.buffer = [this](AudioInputBuffer&& buffer) {
    // The audio thread only hands the copy over; everything else happens on the processing queue.
    processingQueue_.post([this, buffer = std::move(buffer)]() mutable { processTapBuffer(std::move(buffer)); });
  };
  callbacks.interrupted = [this] {
    logger().notice("Capture engine configuration changed");
    // The stream delivers nothing more: a running recording ends with what it has.
    processingQueue_.post([this] {
      // Posted behind the buffers handed over earlier, so the logged length includes them.
      if (auto& recording = processing_->activeRecording)
        logger().notice("Capture engine input ended during a recording; it keeps the %{public}ss captured until then",
                        LogFormat::fixed(static_cast<double>(recording->samples->size()) / targetSampleRate, 3));
    });
    if (configuration_.onEngineConfigurationChange) configuration_.onEngineConfigurationChange();
  };
  if (!configuration_.openStream)
    return std::unexpected(CaptureEngineError{"SuperFastCapture", -2, "No capture stream is available."});
  // A buffer that arrives before engine_ is set does no harm: processTapBuffer does not use
  // engine_ and makes a converter itself when there is none.
  auto opened = configuration_.openStream(source, std::move(callbacks));
  if (!opened) return std::unexpected(CaptureEngineError{"SuperFastCapture", -2, opened.error().message});
  const AudioInputFormat format = (*opened)->format();
  // Made here already so that an unusable rate fails the arming instead of showing up as an error
  // with each buffer.
  const bool converts = processingQueue_.run([&] { return processing_->ensureConverter(format.sampleRate); });
  if (!converts) {
    opened->reset();
    return std::unexpected(
        CaptureEngineError{"SuperFastCapture", -1, "Unable to create the capture engine audio converter."});
  }
  engine_ = std::move(*opened);
  // Remembered so that beginRecording can open the same source again when the engine no longer
  // runs.
  source_ = source;
  logger().notice("Capture engine armed reason=%s sampleRate=%sHz channels=%u ringBuffer=%ss defaultPreRoll=%ss",
                  reason, LogFormat::fixed(format.sampleRate, 0), static_cast<unsigned>(format.channels),
                  LogFormat::fixed(static_cast<double>(ringBufferCapacity) / targetSampleRate, 2),
                  LogFormat::fixed(preRollSeconds, 2));
  return {};
}

// The stream goes first; a buffer arriving after the clean-up would put old audio back into the
// ring buffer. A recording still running is closed without the converter's tail, and
// finishRecording then answers nothing for it.
void SuperFastCaptureController::stop(const std::string& reason) {
  if (engine_) {
    logger().notice("Capture engine stopped reason=%s", reason);
    engine_.reset();  // no buffer is handed over after this
  }
  processingQueue_.run([&] {
    if (processing_->activeRecording) (void)processing_->activeRecording->file.close();
    processing_->activeRecording.reset();
    processing_->converter.reset();
    ringBuffer_.clear();
    processing_->resetMeasurements();
  });
}

std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> SuperFastCaptureController::beginRecording(const std::filesystem::path& url,
                                                                                   SteadyTime requestedAt,
                                                                                   CaptureRecordingMode mode) {
  // Does not reopen an engine that is already running, which is what preserves the ring buffer for
  // the pre-roll.
  if (auto armed = arm("begin-recording", mode == CaptureRecordingMode::superFast, source_); !armed)
    return std::unexpected(armed.error());
  auto opened = processingQueue_.run([&] { return openRecordingFileWithPreRoll(url, requestedAt, mode); });
  // The recording's first audio comes with the server's next block, not once a whole buffer is gathered.
  if (opened && engine_) engine_->expediteNextBuffer();
  return opened;
}

// Runs on the processing queue as one step, so no buffer is processed between the snapshot and the
// moment the recording becomes active. Such a buffer would go to the ring buffer and be missing
// from the file.
std::expected<std::shared_ptr<const LiveSampleBuffer>, CaptureEngineError> SuperFastCaptureController::openRecordingFileWithPreRoll(
    const std::filesystem::path& url, SteadyTime requestedAt, CaptureRecordingMode mode) {
  auto file = AudioFileWriter::create(url, targetSampleRate, 1);
  if (!file) return std::unexpected(CaptureEngineError{"SuperFastCapture", -3, file.error().message()});
  const double requested = mode == CaptureRecordingMode::superFast ? preRollSeconds : 0.0;
  // With a pre-roll of 0.45 s this asks for 16000 * 0.45 = 7200 samples; in standard mode it asks
  // for 0. Shortly after a warm-up there may be fewer, so the prepended duration is computed from
  // what was found.
  const auto preRoll = ringBuffer_.snapshot(static_cast<std::size_t>(targetSampleRate * requested));
  auto samples = std::make_shared<LiveSampleBuffer>();
  if (!preRoll.empty()) {
    if (auto written = file->write(preRoll); !written)
      return std::unexpected(CaptureEngineError{"SuperFastCapture", -4, written.error().message()});
    samples->append(preRoll);
  }
  const double prepended = static_cast<double>(preRoll.size()) / targetSampleRate;
  logger().notice("Capture engine recording file opened prepended=%ss requestedPreRoll=%ss",
                  LogFormat::fixed(prepended, 3), LogFormat::fixed(requested, 3));
  processing_->activeRecording.emplace(
      Processing::ActiveRecording{url, std::move(*file), samples, requestedAt, prepended, std::nullopt});
  return samples;
}

void SuperFastCaptureController::processTapBuffer(AudioInputBuffer buffer) {
  Processing& p = *processing_;
  // The arrival time and not the current time, so that delays on the queue do not distort the
  // measured intervals.
  const SteadyTime now = buffer.arrivedAt;
  if (p.lastProcessedBufferAt) p.recentCallbackIntervals.add(seconds(now - *p.lastProcessedBufferAt));
  p.lastProcessedBufferAt = now;
  if (buffer.format.sampleRate > 0)
    p.recentBufferDurations.add(static_cast<double>(buffer.frameCount()) / buffer.format.sampleRate);

  // Only the first channel is recorded; the others are ignored, not mixed in.
  std::vector<float> firstChannel;
  std::span<const float> input = buffer.samples;
  if (buffer.format.channels > 1) {
    firstChannel.reserve(buffer.frameCount());
    // The samples are interleaved: with two channels this takes the values at 0, 2, 4 and so on.
    for (std::size_t i = 0; i < buffer.frameCount(); ++i)
      firstChannel.push_back(buffer.samples[i * static_cast<std::size_t>(buffer.format.channels)]);
    input = firstChannel;
  }
  // Asked for each buffer, so a stream whose rate changes gets a matching converter.
  if (!p.ensureConverter(buffer.format.sampleRate)) {
    logger().error("Failed to convert capture engine audio: %s", std::string("no converter for this sample rate"));
    return;
  }
  std::vector<float> converted;
  if (auto done = p.converter->process(input, converted); !done) {
    logger().error("Failed to convert capture engine audio: %s", done.error());
    return;
  }

  // Audio is converted even when it is then dropped, so the converter's state stays continuous
  // when a recording starts between two buffers.
  if (!p.activeRecording) {
    if (p.keepWarmBuffer && !converted.empty()) ringBuffer_.append(converted);
    return;
  }
  // The level and the first buffer are those of what was captured: a fresh converter holds back its
  // first few tens of milliseconds of output (nothing is lost; they come with the next buffers).
  if (configuration_.meter) configuration_.meter(rmsAndPeak(input));
  auto& recording = *p.activeRecording;
  if (!recording.firstBufferLatency) {
    // Measured up to the processing of the buffer, so it includes the time the buffer waited on
    // the queue.
    const auto latency = std::chrono::steady_clock::now() - recording.requestedAt;
    recording.firstBufferLatency = std::chrono::duration_cast<std::chrono::nanoseconds>(latency);
    logger().notice("Capture engine first buffer latency=%ss prepended=%ss frames=%ld",
                    LogFormat::fixed(seconds(latency), 3), LogFormat::fixed(recording.prependedDuration, 3),
                    static_cast<long>(buffer.frameCount()));
  }
  if (converted.empty()) return;
  if (auto written = recording.file.write(converted); !written) {
    logger().error("Failed to write capture engine audio: %s", written.error().message());
    // A failed write ends the recording: later buffers are treated as if none were running, and
    // finishRecording answers nothing.
    p.activeRecording.reset();
    return;
  }
  // Appended only after the write succeeded, so the live samples do not run ahead of the file.
  recording.samples->append(converted);
}

bool SuperFastCaptureController::hasActiveRecording() {
  return processingQueue_.run([&] { return processing_->activeRecording.has_value(); });
}

std::optional<std::filesystem::path> SuperFastCaptureController::finishRecording(bool clearRingBuffer) {
  return processingQueue_.run([&]() -> std::optional<std::filesystem::path> {
    // Happens before the check for a recording, so the caller can also clear the buffer when none
    // is running.
    if (clearRingBuffer) ringBuffer_.clear();
    if (!processing_->activeRecording) return std::nullopt;
    auto recording = std::move(*processing_->activeRecording);
    processing_->activeRecording.reset();
    // The converter still holds the last few milliseconds of the recording: they belong in the file.
    if (processing_->converter) {
      std::vector<float> tail;
      // A failure here or in closing is only logged. The path is answered all the same, since the
      // audio written earlier is in the file.
      if (auto flushed = processing_->converter->flush(tail); !flushed)
        logger().error("Failed to convert capture engine audio: %s", flushed.error());
      else if (auto written = recording.file.write(tail); !written)
        logger().error("Failed to write capture engine audio: %s", written.error().message());
      else
        recording.samples->append(tail);
    }
    if (auto closed = recording.file.close(); !closed)
      logger().error("Failed to write capture engine audio: %s", closed.error().message());
    return recording.url;
  });
}

StopTimingEstimate SuperFastCaptureController::makeStopTimingEstimate() {
  // Both windows are read in one step on the queue, so they belong to the same moment. The leading
  // :: selects the free function; without it the name would mean this method.
  return processingQueue_.run(
      [&] { return ::makeStopTimingEstimate(processing_->recentCallbackIntervals, processing_->recentBufferDurations); });
}

// False without an engine and also for one whose stream has ended, which is how arm knows to open
// a new one.
bool SuperFastCaptureController::isEngineRunning() const { return engine_ && engine_->isRunning(); }

std::optional<std::chrono::nanoseconds> SuperFastCaptureController::firstBufferLatency() {
  return processingQueue_.run([&]() -> std::optional<std::chrono::nanoseconds> {
    // The latency is kept with the recording, so it has to be read before finishRecording or stop.
    return processing_->activeRecording ? processing_->activeRecording->firstBufferLatency : std::nullopt;
  });
}
