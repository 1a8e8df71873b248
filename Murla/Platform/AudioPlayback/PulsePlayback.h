#pragma once
// Plays interleaved float samples on the PulseAudio server's default output and returns once they have
// been heard to the end, or soon after stop is requested (what is still buffered is dropped). The server
// is asked to keep only a short buffer ahead of the speaker, so a stop takes effect within about 0.1 s.
//
// Thread-safety: blocks the calling thread for the length of the sound; calls on different threads play
// side by side on separate streams.
#include <expected>
#include <span>
#include <stop_token>
#include <string>

enum class PlaybackEnd { finished, stopped };

struct PlaybackError {
  std::string description;
};

std::expected<PlaybackEnd, PlaybackError> playToEnd(std::span<const float> samples, int sampleRate, int channels,
                                                    std::stop_token stop);
