#pragma once
// Reads the samples of the recording service's own WAV files (one channel of little-endian 32-bit
// floats) straight from the bytes on disk, also while the file is still being written: the "data"
// chunk's body is taken as samples, up to its declared size when that many bytes are present, else up to
// the end of the file. No other chunk is interpreted.
//
// Answers absent for a file that cannot be read, is no RIFF/WAVE file, has no "data" chunk, or has an
// empty chunk before it; an empty list when the data holds less than one sample.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

std::optional<std::vector<float>> readWavSamples(const std::filesystem::path& file);
std::optional<std::vector<float>> parseWavSamples(std::span<const std::byte> bytes);
