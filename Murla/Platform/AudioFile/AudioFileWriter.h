#pragma once
// Streaming writer of WAV files holding 32-bit float samples (the recordings are 16 kHz, one channel).
// Samples go to the file as they are written, without buffering in this process, and the header's sizes
// are brought up to date after every write, so another reader can take a complete WAV file from disk
// while the recording runs.
//
// Thread-safety: one writer is used by one thread at a time.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "Murla/Platform/AudioFile/AudioFileError.h"
#include "Murla/Platform/AudioFile/SndFileHandle.h"

class AudioFileWriter {
 public:
  // Creates (or truncates) the file. The file is created with mode 0600 before it is opened.
  static std::expected<AudioFileWriter, AudioFileError> create(const std::filesystem::path& path,
                                                               int sampleRate = 16000, int channels = 1);

  AudioFileWriter(AudioFileWriter&&) noexcept = default;
  AudioFileWriter& operator=(AudioFileWriter&&) noexcept = default;
  ~AudioFileWriter();  // closes the file, ignoring errors

  // Appends interleaved samples: a multiple of channels(). Writing to a closed writer fails.
  std::expected<void, AudioFileError> write(std::span<const float> samples);
  // Writes the final header and closes the file; later calls do nothing.
  std::expected<void, AudioFileError> close();

  const std::filesystem::path& path() const { return path_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::size_t framesWritten() const { return framesWritten_; }
  bool isOpen() const { return static_cast<bool>(file_); }

 private:
  AudioFileWriter(SndFileHandle file, std::filesystem::path path, int sampleRate,
                  int channels);

  SndFileHandle file_;
  std::filesystem::path path_;
  int sampleRate_ = 0;
  int channels_ = 0;
  std::size_t framesWritten_ = 0;
};
