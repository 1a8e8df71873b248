/*
 * Records PulseAudio input to a WAV file on a thread of its own, with a private connection and
 * main loop for each recording. Preparing creates the file and a session around it; recording
 * hands that session to a new thread and waits until it reports success or failure. The thread
 * then drains the stream, updates the level, writes the file and mirrors the samples in memory
 * until it is told to stop or the source or server goes. Stopping raises a flag and joins the
 * thread, after which the file is complete. Owner and thread share only the session.
 */
#include "Murla/Platform/AudioCapture/PulseSimpleRecorder.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "MurlaCore/Logging/MurlaLog.h"

// One recording: its file and its capture thread. Shared between the recorder and the thread, so that a
// thread still connecting after record() gave up can finish on its own.
struct PulseSimpleRecorder::Session {
  // Filled by prepareToRecord() before the thread starts; capture() dereferences it without a
  // check. Once the thread runs, only that thread uses it.
  std::optional<AudioFileWriter> writer;
  std::shared_ptr<LiveSampleBuffer> samples = std::make_shared<LiveSampleBuffer>();
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex. It moves from connecting to recording to ended, or straight to ended
  // when the start fails.
  enum class Phase { connecting, recording, ended } phase = Phase::connecting;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> capturing{false};
  std::atomic<float> rms{0};
  std::atomic<float> peak{0};

  // The change is made under the lock so that record() cannot miss it between testing the phase
  // and going to sleep.
  void setPhase(Phase p) {
    {
      std::lock_guard lock(mutex);
      phase = p;
    }
    changed.notify_all();
  }
};

namespace {

// The capture thread's own connection: a plain main loop that only this thread runs.
struct Connection {
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;

  // Releases in reverse order of creation, because stream and context both depend on the loop. The
  // moved callback is cleared first: it points at a local of capture() that is already gone when
  // this runs.
  ~Connection() {
    if (stream) {
      pa_stream_set_moved_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_mainloop_free(loop);
  }

  // Runs the loop once, waiting at most `wait` for something to happen.
  bool iterate(std::chrono::microseconds wait) {
    // The timeout is in microseconds, so the 50 ms used while recording is passed as 50,000. A
    // wait that ends with nothing to do still counts as success.
    if (pa_mainloop_prepare(loop, static_cast<int>(wait.count())) < 0) return false;
    if (pa_mainloop_poll(loop) < 0) return false;
    return pa_mainloop_dispatch(loop) >= 0;
  }
  // Runs the loop until `done` or the deadline; false at the deadline.
  template <class Done>
  bool iterateUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    // The time left is recomputed on each pass, so a stream of unrelated events cannot extend the
    // wait past the deadline.
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::microseconds(0) || !iterate(left)) return false;
    }
    return true;
  }
  std::string error() const { return pa_strerror(context ? pa_context_errno(context) : PA_ERR_UNKNOWN); }
};

void onMoved(pa_stream*, void* userdata) { *static_cast<bool*>(userdata) = true; }

// Body of the capture thread. It works on its own copies and the shared session, never on the
// recorder, so it may outlive the recorder. Each way out sets the phase to ended, which releases a
// waiting record().
void capture(const std::shared_ptr<PulseSimpleRecorder::Session>& session, std::optional<std::string> source,
             PulseSimpleRecorder::Options options) {
  using Phase = PulseSimpleRecorder::Session::Phase;
  // One deadline covers both connecting and starting the stream, so the two waits together stay
  // within the timeout.
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  Connection connection;
  const auto fail = [&](const std::string& why) {
    MurlaLog::recording().error("Fallback recorder cannot record from %{public}s: %{public}s",
                                source.value_or("the default source"), why);
    session->setPhase(Phase::ended);
  };
  if (!connection.loop) return fail("no main loop");
  connection.context = pa_context_new(pa_mainloop_get_api(connection.loop), "Murla");
  if (!connection.context) return fail("no context");
  if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(connection.error());
  // Settled means ready or failed, so the state has to be tested again after the wait to tell
  // which.
  const auto contextSettled = [&] {
    const auto state = pa_context_get_state(connection.context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  if (!connection.iterateUntil(contextSettled, deadline)) return fail("the sound server did not answer in time");
  if (pa_context_get_state(connection.context) != PA_CONTEXT_READY) return fail(connection.error());

  // The server converts to 16 kHz mono float. The stream stays on the source it is opened on: when that
  // goes away the recording ends, rather than go on from another source (such as an output's monitor).
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = 16000;
  spec.channels = 1;
  pa_buffer_attr attr;
  // All bits set means "server default" for each field; only the fragment size is then chosen. It
  // is in bytes: 1,024 mono float frames, for example, would be 4,096.
  std::memset(&attr, 0xff, sizeof attr);
  attr.fragsize = static_cast<uint32_t>(options.framesPerRead) * sizeof(float);
  connection.stream = pa_stream_new(connection.context, "Dictation (fallback)", &spec, nullptr);
  if (!connection.stream) return fail(connection.error());
  bool moved = false;
  pa_stream_set_moved_callback(connection.stream, onMoved, &moved);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(connection.stream, source ? source->c_str() : nullptr, &attr, flags) < 0)
    return fail(connection.error());
  const auto streamSettled = [&] {
    const auto state = pa_stream_get_state(connection.stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  if (!connection.iterateUntil(streamSettled, deadline)) return fail("the stream did not start in time");
  if (pa_stream_get_state(connection.stream) != PA_STREAM_READY) return fail(connection.error());
  const char* device = pa_stream_get_device_name(connection.stream);
  const std::string recordingFrom = device ? device : source.value_or("the default source");
  MurlaLog::recording().notice("Fallback recorder records from %{public}s", recordingFrom);

  // Set before the phase, so that isRecording() already holds when record() wakes up and returns
  // true.
  session->capturing = true;
  session->setPhase(Phase::recording);
  std::vector<float> samples;
  while (!session->stopRequested) {
    // The short wait bounds how long stop() blocks when no audio arrives, since the flag is looked
    // at again after each pass.
    if (!connection.iterate(std::chrono::milliseconds(50))) {
      MurlaLog::recording().error("Fallback recorder lost the sound server: %{public}s", connection.error());
      break;
    }
    if (session->stopRequested) break;  // what arrived after stop() belongs to no recording
    if (pa_context_get_state(connection.context) != PA_CONTEXT_READY) {
      MurlaLog::recording().error("Fallback recorder lost the sound server: %{public}s", connection.error());
      break;
    }
    if (moved || pa_stream_get_state(connection.stream) != PA_STREAM_READY) {
      // The server kills a stream that may not move when its source goes away.
      MurlaLog::recording().notice("Fallback recording from %{public}s ended: the source went away; it keeps what "
                                   "was recorded until then",
                                   recordingFrom);
      break;
    }
    samples.clear();
    while (pa_stream_readable_size(connection.stream) > 0) {
      const void* data = nullptr;
      size_t bytes = 0;
      if (pa_stream_peek(connection.stream, &data, &bytes) < 0 || bytes == 0) break;
      if (data) {  // a hole (no data) is skipped
        const auto* block = static_cast<const float*>(data);
        samples.insert(samples.end(), block, block + bytes / sizeof(float));
      }
      pa_stream_drop(connection.stream);
    }
    // Keeps the last level when a pass brought no audio, and avoids dividing by zero below.
    if (samples.empty()) continue;
    float sum = 0, peak = 0;
    for (float s : samples) {
      sum += s * s;
      peak = std::max(peak, std::fabs(s));
    }
    // For samples 0.3 and -0.4 the sum of squares is 0.25 and the mean 0.125, so the RMS is about
    // 0.354 and the peak 0.4.
    session->rms = std::sqrt(sum / static_cast<float>(samples.size()));
    session->peak = peak;
    if (auto written = session->writer->write(samples); !written) {
      MurlaLog::recording().error("Fallback recorder cannot write: %s", written.error().message());
      break;
    }
    // Appended only after the write succeeded, so the buffer in memory never holds samples that
    // the file refused.
    session->samples->append(samples);
  }
  // Cleared before the file is closed, so isRecording() can turn false slightly earlier than the
  // file is complete. Joining through stop() is what guarantees a finished file.
  session->capturing = false;
  if (auto closed = session->writer->close(); !closed)
    MurlaLog::recording().error("Fallback recorder cannot finish the file: %s", closed.error().message());
  session->setPhase(Phase::ended);
}

}  // namespace

std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError> PulseSimpleRecorder::create(
    const std::filesystem::path& url, Options options) {
  // A path such as "recordings/" ends in a separator and has no file name, so it is refused here
  // rather than when recording starts.
  if (url.empty() || !url.has_filename())
    return std::unexpected(AudioCaptureError{AudioCaptureError::Code::fileFailed, "no file name to record to"});
  return std::unique_ptr<AudioRecorder>(new PulseSimpleRecorder(url, options));
}

PulseSimpleRecorder::PulseSimpleRecorder(std::filesystem::path url, Options options)
    : url_(std::move(url)), options_(options) {}

PulseSimpleRecorder::~PulseSimpleRecorder() { stop(); }

bool PulseSimpleRecorder::prepareToRecord() {
  // Creating the writer truncates the file, which must not happen under a running recording.
  if (isRecording()) return false;
  auto writer = AudioFileWriter::create(url_, 16000, 1);
  if (!writer) {
    MurlaLog::recording().error("Fallback recorder cannot create its file: %s", writer.error().message());
    prepared_.reset();
    return false;
  }
  prepared_ = std::make_shared<Session>();
  prepared_->writer.emplace(std::move(*writer));
  return true;
}

// Returns only once the thread has reported how the start went. While already recording it returns
// true and leaves the current source unchanged.
bool PulseSimpleRecorder::record(const std::optional<std::string>& source) {
  if (isRecording()) return true;
  stop();  // joins a thread that ended by itself
  if (!prepared_ && !prepareToRecord()) return false;
  // Takes the prepared session away, so the next recording has to prepare a new one and starts its
  // file from the beginning.
  auto session = std::exchange(prepared_, nullptr);
  session->thread = std::thread([session, source, options = options_] { capture(session, source, options); });
  std::unique_lock lock(session->mutex);
  const bool settled = session->changed.wait_for(lock, options_.timeout, [&] {
    return session->phase != Session::Phase::connecting;
  });
  const bool recording = session->phase == Session::Phase::recording;
  lock.unlock();
  if (!settled) {
    // A hung server: leave the thread to end by itself (it owns what it uses) and report failure.
    MurlaLog::recording().error("Fallback recorder: the sound server did not answer in time");
    // Should the server answer late, the thread finds the flag set, skips the capture loop and
    // closes the file.
    session->stopRequested = true;
    // Destroying a joinable thread would terminate the program, and joining here could block on
    // the server.
    session->thread.detach();
    return false;
  }
  if (!recording) {
    // The thread has already reported its end, so this join waits only for it to return.
    session->thread.join();
    return false;
  }
  session_ = std::move(session);
  return true;
}

// Safe to repeat: without a session it does nothing. A session whose capture ended by itself is
// still held until here, so its thread gets joined too.
void PulseSimpleRecorder::stop() {
  if (!session_) return;
  session_->stopRequested = true;
  if (session_->thread.joinable()) session_->thread.join();
  session_.reset();
}

bool PulseSimpleRecorder::isRecording() const { return session_ && session_->capturing; }

std::shared_ptr<const LiveSampleBuffer> PulseSimpleRecorder::samples() const {
  // Shares ownership, so a reader can keep using the buffer after the session is released.
  return session_ ? session_->samples : nullptr;
}

AudioRecorder::Level PulseSimpleRecorder::currentLevel() const {
  if (!session_) return {};
  // The two values are loaded separately and may come from neighbouring blocks.
  return {session_->rms.load(), session_->peak.load()};
}
