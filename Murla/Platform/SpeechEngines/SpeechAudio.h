#pragma once
// Audio for the speech engines: any file libsndfile reads, as 16 kHz mono float samples (channels are
// averaged, other sample rates converted with libsoxr).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

namespace SpeechAudio {

// Fails with Code::unsupportedAudio (the file's or the converter's description in the message).
std::expected<std::vector<float>, SpeechEngineError> loadSamples(const std::filesystem::path& path);

// Interleaved samples of `channels` channels at `sampleRate` Hz to 16 kHz mono.
std::expected<std::vector<float>, SpeechEngineError> toSpeechSamples(std::span<const float> interleaved,
                                                                     int channels, int sampleRate);

// Samples in -1 .. 1 as 16-bit integers, for engines that take those. The scale is the one libsndfile
// reads 16-bit files with (1/32768), so a 16-bit file's samples come back unchanged; 1.0 and above
// become 32767.
std::vector<std::int16_t> toPcm16(std::span<const float> samples);

}  // namespace SpeechAudio
