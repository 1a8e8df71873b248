#include "Murla/Platform/AudioCapture/PulseInputStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>
#include <cstring>

#include "Murla/Platform/PulseAudio/PulseConnection.h"
#include "MurlaCore/Logging/MurlaLog.h"

struct PulseInputStream::State {
  std::shared_ptr<PulseConnection> connection;
  pa_stream* stream = nullptr;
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
  // The stream no longer records from the source it was opened on: nothing more is handed over, even
  // if the server still sends blocks (from another source it moved the stream to).
  std::atomic<bool> lost{false};

  void signal() { connection->signal(); }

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

  // The stream stopped being what was opened: deliver nothing more, and tell the owner once, with the
  // reason in the log.
  void reportInterrupted(const std::string& why) {
    lost = true;
    if (!running.exchange(false)) return;
    MurlaLog::recording().notice("Capture from %{public}s ended: %{public}s", sourceName, why);
    if (callbacks.interrupted) callbacks.interrupted();
  }

  std::string contextError() const { return connection->lastError().message; }

  // Releases everything; called without the loop's lock.
  void teardown() {
    if (!connection) return;
    running = false;
    closing = true;
    {
      PulseConnection::Lock lock(*connection);
      if (stream) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
      }
      pa_context_set_state_callback(connection->context(), nullptr, nullptr);
    }
    connection.reset();  // joins the loop thread: no callback runs after this
  }
};

namespace {

using State = PulseInputStream::State;

void onContextState(pa_context* context, void* userdata) {
  auto* state = static_cast<State*>(userdata);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      state->reportInterrupted("the connection to the sound server was lost");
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
    case PA_STREAM_TERMINATED: {
      // A source that goes away takes its streams with it (they may not move): the server kills them.
      const int error = pa_context_errno(pa_stream_get_context(stream));
      state->reportInterrupted(error == PA_ERR_KILLED || error == PA_ERR_NOENTITY
                                   ? std::string("the source went away")
                                   : "the server ended the stream (" + std::string(pa_strerror(error)) + ")");
      state->signal();
      break;
    }
    case PA_STREAM_READY:
      state->takeStreamFormat(stream);
      state->signal();
      break;
    default:
      break;
  }
}

// The stream is opened so that the server does not move it; should one move it all the same, what it
// brings from the other source is not recorded.
void onStreamMoved(pa_stream* stream, void* userdata) {
  const char* device = pa_stream_get_device_name(stream);
  static_cast<State*>(userdata)->reportInterrupted("the stream was moved to " + std::string(device ? device : "another source"));
}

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
    if (state->lost) state->pending.clear();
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

AudioCaptureError makeError(AudioCaptureError::Code code, std::string message) { return {code, std::move(message)}; }

// Starts the stream on the source over the state's connection, within the time left until `deadline`;
// the loop's lock is held.
std::expected<void, AudioCaptureError> startStream(State& state, const std::optional<std::string>& source,
                                                   const PulseInputStream::Options& options,
                                                   std::chrono::steady_clock::time_point deadline) {
  pa_context* context = state.connection->context();
  pa_context_set_state_callback(context, onContextState, &state);

  // The stream takes the source's own rate, channels and channel map (the FIX flags), which the server
  // knows without a question of ours first; the placeholders below are replaced.
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = 48000;
  spec.channels = 1;
  state.framesPerBuffer = std::max(options.framesPerBuffer, 1);
  state.stream = pa_stream_new(context, options.streamName.c_str(), &spec, nullptr);
  if (!state.stream) return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  pa_stream_set_state_callback(state.stream, onStreamState, &state);
  pa_stream_set_read_callback(state.stream, onStreamRead, &state);
  pa_stream_set_moved_callback(state.stream, onStreamMoved, &state);
  // Never moved: when the source goes away, the stream ends rather than go on recording another source
  // (often the monitor of an output, which would record what the speakers play).
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE |
                                                    PA_STREAM_FIX_CHANNELS | PA_STREAM_DONT_MOVE);
  // Until the channel count is known, fragments of framesPerBuffer one-channel frames: never longer than
  // wanted, whatever the server's default.
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // every field "server default" …
  attr.fragsize = static_cast<uint32_t>(state.framesPerBuffer) * sizeof(float);  // … but this one
  if (pa_stream_connect_record(state.stream, source ? source->c_str() : nullptr, &attr, flags) < 0)
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()),
                             std::chrono::milliseconds(0));
  const auto failure = state.connection->waitUntil([&] {
    const auto s = pa_stream_get_state(state.stream);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  }, left);
  if (failure && failure->code == PA_ERR_TIMEOUT)
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, "the stream did not start in time"));
  if (pa_stream_get_state(state.stream) != PA_STREAM_READY) {
    if (pa_context_errno(context) == PA_ERR_NOENTITY)
      return std::unexpected(makeError(AudioCaptureError::Code::noSource, "no input source " + source.value_or("@DEFAULT_SOURCE@")));
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, state.contextError()));
  }
  if (state.format.channels == 0)
    return std::unexpected(makeError(AudioCaptureError::Code::streamFailed, "the source's format cannot be recorded"));
  // Fragments of framesPerBuffer frames from a server that honours the wish, asked for now that the frame
  // size is known, without waiting for the answer (the first data does not wait for it either).
  attr.fragsize = static_cast<uint32_t>(state.samplesPerBuffer * sizeof(float));
  if (pa_operation* resized = pa_stream_set_buffer_attr(state.stream, &attr, nullptr, nullptr)) pa_operation_unref(resized);
  state.running = true;  // from here a failure of the context or stream is reported as an interruption
  return {};
}

}  // namespace

std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> PulseInputStream::open(
    const std::optional<std::string>& source, Callbacks callbacks, const Options& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  auto state = std::make_unique<State>();
  state->callbacks = std::move(callbacks);
  // Never spawns a server of its own: without one, recording fails and the caller reports it.
  auto connection = PulseConnection::connect("Murla", options.timeout, "murla-capture");
  if (!connection) return std::unexpected(makeError(AudioCaptureError::Code::serverUnavailable, connection.error().message));
  state->connection = std::move(*connection);
  std::expected<void, AudioCaptureError> connected;
  {
    PulseConnection::Lock lock(*state->connection);
    connected = startStream(*state, source, options, deadline);
  }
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
