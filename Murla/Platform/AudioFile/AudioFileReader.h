#pragma once
// Whole-file reading of audio files through libsndfile (WAV of any sample format, and the other formats
// libsndfile reads), as 32-bit float samples in the range -1 .. 1. A WAV file still being written (its
// header sizes not yet final) reads up to the end of what is on disk.
//
// Thread-safety: the function may be called from any thread.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <vector>

#include "Murla/Platform/AudioFile/AudioFileError.h"

struct AudioFileContents {
  std::vector<float> samples;  // interleaved, channels per frame
  int sampleRate = 0;
  int channels = 0;
  int format = 0;  // libsndfile's format code of the file read (container | encoding), 0 when made in memory

  std::size_t frameCount() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
  double durationSeconds() const {
    return sampleRate > 0 ? static_cast<double>(frameCount()) / sampleRate : 0.0;
  }
};

std::expected<AudioFileContents, AudioFileError> readAudioFile(const std::filesystem::path& path);
