#include "Murla/Platform/AudioCapture/PulseInputStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>
#include <cstring>

#include "MurlaCore/Logging/MurlaLog.h"

struct PulseInputStream::State {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_time_event* deadline = nullptr;
  Callbacks callbacks;
  AudioInputFormat format;
  // The server may push many small blocks (a millisecond each on some sources); they are gathered into
  // buffers of about framesPerBuffer frames so that the owner sees a steady cadence.
  int framesPerBuffer = 1;
  std::size_t samplesPerBuffer = 0;
  std::vector<float> pending;  // loop thread only
  std::atomic<bool> expedite{false};  // hand the next block over at once
  std::string sourceName;
  std::atomic<bool> running{false};  // true from a successful open until interrupted or closed
  std::atomic<bool> closing{false};
  // Written on the loop thread, read by the opening thread under the loop's lock.
  bool timedOut = false;

  void signal() { pa_threaded_mainloop_signal(loop, 0); }

  // The format the server fixed for the stream, known once it is ready (before any data arrives).
  void takeStreamFormat(pa_stream* ready) {
    const pa_sample_spec* spec = pa_stream_get_sample_spec(ready);
    if (!spec || spec->format != PA_SAMPLE_FLOAT32NE || spec->channels == 0) return;
    const char* device = pa_stream_get_device_name(ready);
    sourceName = device ? device : "";
    format = {static_cast<int>(spec->rate), static_cast<int>(spec->channels)};
    samplesPerBuffer = static_cast<std::size_t>(framesPerBuffer) * spec->channels;
    pending.reserve(samplesPerBuffer + 1024);
  }

  // The stream stopped being what was opened: tell the owner once.
  void reportInterrupted() {
    if (running.exchange(false) && callbacks.interrupted) callbacks.interrupted();
  }

  // Waits (the loop's lock held) until `done` holds or the deadline passed; false on the deadline.
  template <class Done>
  bool waitFor(Done done) {
    while (!done()) {
      if (timedOut) return false;
      pa_threaded_mainloop_wait(loop);
    }
    return true;
  }

  std::string contextError() const { return context ? pa_strerror(pa_context_errno(context)) : "no context"; }

  // Releases everything; called without the loop's lock.
  void teardown() {
    if (!loop) return;
    running = false;
    closing = true;
    pa_threaded_mainloop_lock(loop);
    if (deadline) {
      pa_threaded_mainloop_get_api(loop)->time_free(deadline);
      deadline = nullptr;
    }
    if (stream) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_moved_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);  // joins the loop thread: no callback runs after this
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
};

namespace {

using State = PulseInputStream::State;

void onContextState(pa_context* context, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      state->reportInterrupted();
      [[fallthrough]];
    case PA_CONTEXT_READY:
      state->signal();
      break;
    default:
      break;
  }
}

void onStreamState(pa_stream* stream, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      state->reportInterrupted();
      state->signal();
      break;
    case PA_STREAM_READY:
      state->takeStreamFormat(stream);
      state->signal();
      break;
    default:
      break;
  }
}

void onStreamMoved(pa_stream*, void* userdata) { static_cast<State*>(userdata)->reportInterrupted(); }

// The audio thread's whole job: copy what arrived and hand it over.
void onStreamRead(pa_stream* stream, size_t, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    if (data) {  // a hole (no data) is skipped
      const auto* samples = static_cast<const float*>(data);
      state->pending.insert(state->pending.end(), samples, samples + bytes / sizeof(float));
    }
    pa_stream_drop(stream);
    if (state->pending.empty() || state->closing || !state->callbacks.buffer) continue;
    const bool full = state->pending.size() >= state->samplesPerBuffer;
    if (state->expedite.exchange(false) || full) {
      AudioInputBuffer buffer;
      buffer.samples = std::exchange(state->pending, {});
      buffer.format = state->format;
      buffer.arrivedAt = std::chrono::steady_clock::now();
      state->pending.reserve(state->samplesPerBuffer + 1024);
      state->callbacks.buffer(std::move(buffer));
    }
  }
}

void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  state->timedOut = true;
  state->signal();
}

AudioCaptureError makeError(AudioCaptureError::Code code, std::string message) { return {code, std::move(message)}; }

// Connects and starts the stream on the source; the loop's lock is held.
std::expected<void, AudioCaptureError> connect(State& state, const std::optional<std::string>& source,
                                               const PulseInputStream::Options& options) {
  state.context = pa_context_new(pa_threaded_mainloop_get_api(state.loop), "Murla");
  if (!state.context) return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, "cannot create a context"));
  pa_context_set_state_callback(state.context, onContextState, &state);
  state.deadline = pa_context_rttime_new(
      state.context, pa_rtclock_now() + static_cast<pa_usec_t>(options.timeout.count()) * PA_USEC_PER_MSEC, onDeadline,
      &state);
  // Never spawn a server of our own: without one, recording fails and the caller reports it.
  if (pa_context_connect(state.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, state.contextError()));
  const bool settled = state.waitFor([&] {
    const auto s = pa_context_get_state(state.context);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!settled) return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, "the sound server did not answer in time"));
  if (pa_context_get_state(state.context) != PA_CONTEXT_READY)
    return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, state.contextError()));

  // The stream takes the source's own rate, channels and channel map (the FIX flags), which the server
  // knows without a question of ours first; the placeholders below are replaced.
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = 48000;
  spec.channels = 1;
  state.framesPerBuffer = std::max(options.framesPerBuffer, 1);
  state.stream = pa_stream_new(state.context, options.streamName.c_str(), &spec, nullptr);
  if (!state.stream) return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  pa_stream_set_state_callback(state.stream, onStreamState, &state);
  pa_stream_set_read_callback(state.stream, onStreamRead, &state);
  pa_stream_set_moved_callback(state.stream, onStreamMoved, &state);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
  // Until the channel count is known, fragments of framesPerBuffer one-channel frames: never longer than
  // wanted, whatever the server's default.
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // every field "server default" …
  attr.fragsize = static_cast<uint32_t>(state.framesPerBuffer) * sizeof(float);  // … but this one
  if (pa_stream_connect_record(state.stream, source ? source->c_str() : nullptr, &attr, flags) < 0)
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  const bool started = state.waitFor([&] {
    const auto s = pa_stream_get_state(state.stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!started) return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, "the stream did not start in time"));
  if (pa_stream_get_state(state.stream) != PA_STREAM_READY) {
    if (pa_context_errno(state.context) == PA_ERR_NOENTITY)
      return std::unexpected(makeError(AudioCaptureError::Code::noSource, "no input source " + source.value_or("@DEFAULT_SOURCE@")));
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  }
  if (state.format.channels == 0)
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, "the source's format cannot be recorded"));
  // Fragments of framesPerBuffer frames from a server that honours the wish, asked for now that the frame
  // size is known, without waiting for the answer (the first data does not wait for it either).
  attr.fragsize = static_cast<uint32_t>(state.samplesPerBuffer * sizeof(float));
  if (pa_operation* resized = pa_stream_set_buffer_attr(state.stream, &attr, nullptr, nullptr)) pa_operation_unref(resized);
  pa_threaded_mainloop_get_api(state.loop)->time_free(state.deadline);
  state.deadline = nullptr;
  state.running = true;  // from here a failure of the context or stream is reported as an interruption
  return {};
}

}  // namespace

std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> PulseInputStream::open(
    const std::optional<std::string>& source, Callbacks callbacks, const Options& options) {
  auto state = std::make_unique<State>();
  state->callbacks = std::move(callbacks);
  state->loop = pa_threaded_mainloop_new();
  if (!state->loop) return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, "cannot create a main loop"));
  pa_threaded_mainloop_set_name(state->loop, "murla-capture");
  if (pa_threaded_mainloop_start(state->loop) < 0) {
    pa_threaded_mainloop_free(state->loop);
    state->loop = nullptr;
    return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, "cannot start the main loop"));
  }
  pa_threaded_mainloop_lock(state->loop);
  auto connected = connect(*state, source, options);
  pa_threaded_mainloop_unlock(state->loop);
  if (!connected) {
    state->teardown();
    return std::unexpected(connected.error());
  }
  return std::unique_ptr<AudioInputStream>(new PulseInputStream(std::move(state)));
}

PulseInputStream::PulseInputStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

PulseInputStream::~PulseInputStream() { state_->teardown(); }

AudioInputFormat PulseInputStream::format() const { return state_->format; }
const std::string& PulseInputStream::sourceName() const { return state_->sourceName; }
bool PulseInputStream::isRunning() const { return state_->running; }
void PulseInputStream::expediteNextBuffer() { state_->expedite = true; }
