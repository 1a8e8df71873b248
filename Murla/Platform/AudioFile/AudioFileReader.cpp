/*
 * Loads an audio file in one pass: libsndfile fills in the stream's properties on opening, the
 * sample vector is sized from them, and a single read fills it. The handle closes the file on
 * every return path.
 */
#include "Murla/Platform/AudioFile/AudioFileReader.h"

#include <sndfile.h>

#include "Murla/Platform/AudioFile/SndFileHandle.h"

std::expected<AudioFileContents, AudioFileError> readAudioFile(const std::filesystem::path& path) {
  SF_INFO info{};
  SndFileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  // With no handle to ask, sf_strerror(nullptr) gives the reason for the last failed open.
  if (!file) return std::unexpected(AudioFileError{AudioFileError::Code::openFailed, path, sf_strerror(nullptr)});
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)
    return std::unexpected(AudioFileError{AudioFileError::Code::openFailed, path, "no audio stream in the file"});

  AudioFileContents contents;
  contents.sampleRate = info.samplerate;
  contents.channels = info.channels;
  contents.format = info.format;
  contents.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file.get(), contents.samples.data(), info.frames);
  // A short read fails as a whole, so callers never get a vector padded with zeros.
  if (read != info.frames) {
    return std::unexpected(AudioFileError{AudioFileError::Code::readFailed, path,
                                          "read " + std::to_string(read) + " of " +
                                              std::to_string(info.frames) + " frames: " + sf_strerror(file.get())});
  }
  return contents;
}
