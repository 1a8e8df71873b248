/*
 * Turns sample buffers into PulseAudio playback streams. play stores a scaled copy and connects a
 * stream; the samples are written later, when streamStateChanged sees the stream ready and asks
 * for a drain, and drained then frees the voice's stream. Cutting a sound off goes through the
 * same release. Methods that need both locks take mutex_ first and the loop lock second, and the
 * callbacks never take mutex_, so the two cannot deadlock. Voices stay in voices_ after their
 * sound ends, which keeps the pointer given to the callbacks valid.
 */
#include "Murla/Platform/PulseAudio/PulseSoundPlayer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <utility>
#include <vector>

// Every field is touched only with the connection's loop locked (callbacks run with it held).
struct PulseSoundPlayer::Voice {
  // Null while the voice is idle.
  pa_stream* stream = nullptr;
  pa_operation* drain = nullptr;
  // The scaled copy, which must outlive play because it is written from a later callback.
  std::vector<float> samples;
};

namespace {
using Voice = PulseSoundPlayer::Voice;

// Ends the voice's sound: cut off while playing, or tidied up once the server has played it (fromDrain).
void release(Voice& voice, bool fromDrain) {
  if (voice.drain) {
    // Without the cancel, a drain still pending could call drained later and release the voice's
    // next sound. From drained itself the operation is already completing and needs just the
    // unref.
    if (!fromDrain) pa_operation_cancel(voice.drain);
    pa_operation_unref(voice.drain);
    voice.drain = nullptr;
  }
  if (voice.stream) {
    // Cleared before the disconnect, which changes the stream's state and would otherwise call
    // back into this voice.
    pa_stream_set_state_callback(voice.stream, nullptr, nullptr);
    pa_stream_disconnect(voice.stream);
    pa_stream_unref(voice.stream);
    voice.stream = nullptr;
  }
  voice.samples.clear();
}

void drained(pa_stream*, int, void* userdata) { release(*static_cast<Voice*>(userdata), true); }

void streamStateChanged(pa_stream* stream, void* userdata) {
  auto* voice = static_cast<Voice*>(userdata);
  // Other states, failure included, write nothing. The second test ignores a stream the voice no
  // longer holds.
  if (pa_stream_get_state(stream) != PA_STREAM_READY || voice->stream != stream) return;
  // The whole sound at once: it is short, and the server buffers it.
  pa_stream_write(stream, voice->samples.data(), voice->samples.size() * sizeof(float), nullptr, 0,
                  PA_SEEK_RELATIVE);
  voice->drain = pa_stream_drain(stream, drained, voice);
}
}  // namespace

PulseSoundPlayer::PulseSoundPlayer(std::string clientName) : clientName_(std::move(clientName)) {}

// Must run before the members go: streams still alive would point at destroyed voices.
PulseSoundPlayer::~PulseSoundPlayer() { stopEngine(); }

std::expected<void, PulseError> PulseSoundPlayer::start() {
  std::lock_guard lock(mutex_);
  if (connection_ && connection_->isReady()) return {};
  // A connection that is no longer ready is replaced. Its streams belong to the old context, so
  // they are released under that loop's lock, and the lock ends before the connection is dropped.
  if (connection_) {
    PulseConnection::Lock loop(*connection_);
    for (auto& [id, voice] : voices_) release(*voice, false);
  }
  connection_.reset();
  // If this fails, connection_ stays null and play reports a player that is not started.
  auto made = PulseConnection::connect(clientName_);
  if (!made) return std::unexpected(made.error());
  connection_ = *made;
  return {};
}

void PulseSoundPlayer::stopEngine() {
  std::lock_guard lock(mutex_);
  if (!connection_) return;
  {
    PulseConnection::Lock loop(*connection_);
    for (auto& [id, voice] : voices_) release(*voice, false);
  }
  connection_.reset();
}

bool PulseSoundPlayer::isRunning() const {
  std::lock_guard lock(mutex_);
  return connection_ && connection_->isReady();
}

std::expected<void, PulseError> PulseSoundPlayer::play(int voiceID, std::span<const float> samples,
                                                       PulseSoundFormat format, float volume) {
  std::lock_guard lock(mutex_);
  if (!connection_) return std::unexpected(PulseError{PA_ERR_BADSTATE, "the sound player is not started"});
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                      static_cast<std::uint8_t>(format.channels)};
  // The sample count must be whole frames: 7 samples in stereo leave 7 % 2 = 1 and are refused.
  if (!pa_sample_spec_valid(&spec) || samples.size() % static_cast<std::size_t>(std::max(format.channels, 1)) != 0)
    return std::unexpected(PulseError{PA_ERR_INVALID, "invalid sound format"});

  PulseConnection::Lock loop(*connection_);
  if (pa_context_get_state(connection_->context()) != PA_CONTEXT_READY) return std::unexpected(connection_->lastError());
  auto& slot = voices_[voiceID];
  if (!slot) slot = std::make_unique<Voice>();
  Voice& voice = *slot;
  // Comes after the checks, so a call refused by them leaves the running sound playing.
  release(voice, false);

  // A volume of 1.5 counts as 1 and -0.2 as 0; at 0.5 a sample of 0.8 becomes 0.4.
  float gain = std::clamp(volume, 0.0f, 1.0f);
  voice.samples.resize(samples.size());
  std::ranges::transform(samples, voice.samples.begin(), [gain](float s) { return s * gain; });

  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
  pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Sound effect");
  voice.stream = pa_stream_new_with_proplist(connection_->context(), "Sound effect", &spec, nullptr, properties);
  pa_proplist_free(properties);
  if (!voice.stream) return std::unexpected(connection_->lastError());
  pa_stream_set_state_callback(voice.stream, streamStateChanged, &voice);
  if (pa_stream_connect_playback(voice.stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
    // Read before release, whose own libpulse calls could change the context's last error.
    auto error = connection_->lastError();
    release(voice, false);
    return std::unexpected(error);
  }
  return {};
}

void PulseSoundPlayer::stop(int voiceID) {
  std::lock_guard lock(mutex_);
  if (!connection_) return;
  auto it = voices_.find(voiceID);
  if (it == voices_.end()) return;
  PulseConnection::Lock loop(*connection_);
  release(*it->second, false);
}

void PulseSoundPlayer::stopAll() {
  std::lock_guard lock(mutex_);
  if (!connection_) return;
  PulseConnection::Lock loop(*connection_);
  for (auto& [id, voice] : voices_) release(*voice, false);
}
