/*
 * Reads a recording whole, compares its duration with the minimum, and either hands back the
 * recording itself or writes a lengthened copy and hands back that. The checks on reading, format
 * and length come before the temporary folder is touched, so a recording refused there leaves
 * nothing behind. The caller transcribes the result's url and then calls cleanup(), which acts
 * only when a copy was written.
 */
#include "Murla/Clients/Transcription/Parakeet/ParakeetClipPreparer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"

namespace fs = std::filesystem;

namespace {

ParakeetClipPreparationError error(ParakeetClipPreparationError::Code code, std::string message) {
  return {code, std::move(message)};
}

}  // namespace

void ParakeetClipPreparationResult::cleanup() const {
  // An empty cleanupURL means url is the caller's own recording, which must not be deleted.
  if (!cleanupURL) return;
  std::error_code ignored;
  fs::remove(*cleanupURL, ignored);
}

namespace ParakeetClipPreparer {

// stem() drops the folder and the last extension only: "talk.v1.wav" gives
// "talk.v1-parakeet-padded.wav".
std::string paddedFileName(const fs::path& recording) {
  return recording.stem().string() + "-parakeet-padded.wav";
}

std::expected<ParakeetClipPreparationResult, ParakeetClipPreparationError> padClipForParakeet(
    const fs::path& recording, const Logger& logger, double minimumDuration) {
  auto contents = readAudioFile(recording);
  if (!contents) return std::unexpected(error(ParakeetClipPreparationError::Code::audioFile, contents.error().message()));

  const double duration = contents->durationSeconds();
  logger.debug("Parakeet clip check file=%{public}s duration=%{public}ss sampleRate=%{public}sHz channels=%u",
               recording.filename().string(), LogFormat::fixed(duration, 3),
               LogFormat::fixed(static_cast<double>(contents->sampleRate), 0),
               static_cast<unsigned>(contents->channels));
  // The negated comparison lets a NaN on either side count as long enough. A clip of exactly the
  // minimum passes too.
  if (!(minimumDuration > duration)) return ParakeetClipPreparationResult{recording, std::nullopt};

  if (!isWritableAudioFormat(contents->format, contents->sampleRate, contents->channels))
    return std::unexpected(error(ParakeetClipPreparationError::Code::unsupportedFormat,
                                 "Parakeet can only pad mono Float32 PCM recordings."));

  // Rounding up keeps the copy from falling short: 11,025 Hz × 1.5 s = 16,537.5 becomes 16,538
  // frames.
  const double target = std::ceil(static_cast<double>(contents->sampleRate) * minimumDuration);
  // Checked while still a double, because converting an infinite or too large double to an integer
  // is undefined. The bound is 2^32 frames.
  if (!std::isfinite(target) || target >= 4294967296.0)
    return std::unexpected(error(ParakeetClipPreparationError::Code::bufferAllocationFailed,
                                 "Unable to allocate buffer while preparing Parakeet audio clip."));
  const std::size_t targetFrames = static_cast<std::size_t>(target);
  try {
    // Frames of the recording first, then zeros up to the target, in every channel (interleaved).
    contents->samples.resize(targetFrames * static_cast<std::size_t>(contents->channels), 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(ParakeetClipPreparationError::Code::bufferAllocationFailed,
                                 "Unable to allocate buffer while preparing Parakeet audio clip."));
  }

  auto padded = PrivateTempDirectory::file(paddedFileName(recording));
  if (!padded)
    return std::unexpected(error(ParakeetClipPreparationError::Code::temporaryFolder, padded.error().message()));
  std::error_code ec;
  // Removing a path that does not exist sets no error, so a first run passes the check below.
  fs::remove(*padded, ec);  // a copy left by an earlier run is replaced
  if (ec)
    return std::unexpected(error(ParakeetClipPreparationError::Code::audioFile,
                                 "Cannot replace " + padded->string() + ": " + ec.message()));
  if (auto written = writeWholeAudioFile(*padded, *contents); !written)
    return std::unexpected(error(ParakeetClipPreparationError::Code::audioFile, written.error().message()));

  logger.notice("Padded clip for Parakeet file=%{public}s original=%{public}ss paddedTo=%{public}ss output=%{public}s",
                recording.filename().string(), LogFormat::fixed(duration, 3), LogFormat::fixed(minimumDuration, 3),
                padded->filename().string());
  // Both fields name the copy, which is what entitles cleanup() to delete it.
  return ParakeetClipPreparationResult{*padded, *padded};
}

}  // namespace ParakeetClipPreparer
