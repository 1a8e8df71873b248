/*
 * Plays a block of samples by feeding it to a blocking PulseAudio stream in pieces of 50 ms. The
 * stop token is looked at before connecting, before each piece and once more before the final
 * drain; a stop seen after connecting flushes the stream so that buffered sound is cut off. The
 * stream is freed on every way out.
 */
#include "Murla/Platform/AudioPlayback/PulsePlayback.h"

#include <algorithm>
#include <memory>

#include <pulse/error.h>
#include <pulse/simple.h>

namespace {

struct SimpleFree {
  void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

PlaybackError failure(const char* what, int error) {
  return PlaybackError{std::string(what) + ": " + pa_strerror(error)};
}

}  // namespace

std::expected<PlaybackEnd, PlaybackError> playToEnd(std::span<const float> samples, int sampleRate, int channels,
                                                    std::stop_token stop) {
  // Clamping comes before the narrowing casts: 257 channels would otherwise wrap to 1 and pass as
  // mono, while 255 is refused by the validity check.
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(std::max(sampleRate, 0)),
                            static_cast<uint8_t>(std::clamp(channels, 0, 255))};
  if (channels <= 0 || !pa_sample_spec_valid(&spec) || samples.size() % static_cast<std::size_t>(channels) != 0)
    return std::unexpected(PlaybackError{"unsupported audio format (" + std::to_string(sampleRate) + " Hz, " +
                                         std::to_string(channels) + " channels)"});
  if (stop.stop_requested()) return PlaybackEnd::stopped;

  const std::size_t frameBytes = pa_frame_size(&spec);
  // At 16000 Hz this is 800 frames; in mono, two such pieces of 4-byte samples ask for a target
  // buffer of 6400 bytes, or 100 ms.
  const std::size_t chunkFrames = std::max<std::size_t>(1, spec.rate / 20);  // 50 ms
  // The largest unsigned value leaves a buffer attribute to the server's default.
  const uint32_t unset = static_cast<uint32_t>(-1);
  // About 0.1 s ahead of the speaker: short enough for a prompt stop, long enough not to starve.
  const pa_buffer_attr attributes{unset, static_cast<uint32_t>(frameBytes * chunkFrames * 2), unset, unset, unset};
  int error = 0;
  std::unique_ptr<pa_simple, SimpleFree> stream(pa_simple_new(nullptr, "Murla", PA_STREAM_PLAYBACK, nullptr,
                                                              "Transcript playback", &spec, nullptr, &attributes,
                                                              &error));
  if (!stream) return std::unexpected(failure("could not open the sound output", error));

  const std::size_t channelCount = static_cast<std::size_t>(channels);
  for (std::size_t at = 0; at < samples.size(); at += chunkFrames * channelCount) {
    if (stop.stop_requested()) {
      pa_simple_flush(stream.get(), &error);
      return PlaybackEnd::stopped;
    }
    const std::size_t count = std::min(chunkFrames * channelCount, samples.size() - at);
    // Blocks until the piece fits in the buffer, which paces the loop and so the checks for a
    // stop.
    if (pa_simple_write(stream.get(), samples.data() + at, count * sizeof(float), &error) < 0)
      return std::unexpected(failure("could not play", error));
  }
  // Last chance to stop: the drain below waits for the remaining sound and does not watch the
  // token.
  if (stop.stop_requested()) {
    pa_simple_flush(stream.get(), &error);
    return PlaybackEnd::stopped;
  }
  if (pa_simple_drain(stream.get(), &error) < 0) return std::unexpected(failure("could not play", error));
  return PlaybackEnd::finished;
}
