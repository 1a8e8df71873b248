#pragma once
// Writes a whole audio file at once in a given libsndfile format, so that a copy keeps the original's
// container and encoding (a 16-bit WAV stays 16-bit). The file is created with mode 0600, replacing a
// regular file of that name but never following a symbolic link there; on failure nothing is left behind.
#include <expected>
#include <filesystem>

#include "Murla/Platform/AudioFile/AudioFileError.h"
#include "Murla/Platform/AudioFile/AudioFileReader.h"

// `contents.format` 0 writes a 32-bit float WAV. Fails with invalidFormat when libsndfile cannot write that
// format with the contents' rate and channels.
std::expected<void, AudioFileError> writeWholeAudioFile(const std::filesystem::path& path,
                                                        const AudioFileContents& contents);

// Whether libsndfile can write `format` (0: float WAV) with that rate and channel count.
bool isWritableAudioFormat(int format, int sampleRate, int channels);
