#pragma once
// Pads recordings shorter than a minimum duration with silence before a Parakeet TDT model transcribes
// them. A shorter clip is copied, with zeros appended up to ceil(rate × minimum) frames in every channel,
// into "<recording name without extension>-parakeet-padded.wav" in the application's private temporary
// folder (PrivateTempDirectory, mode 0700), in the recording's own format; the copy is transcribed instead
// and removed afterwards by the result's cleanup(). The recording itself is never modified. A padded file
// that could not be written completely is removed at once.
//
// Synchronous; holds no state; any thread.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

class Logger;

struct ParakeetClipPreparationResult {
  std::filesystem::path url;                       // what to transcribe: the padded copy, or the recording
  std::optional<std::filesystem::path> cleanupURL;  // the padded copy to remove afterwards, if one was written

  // Removes the padded copy, if any; never fails (a copy already gone is no error).
  void cleanup() const;
};

struct ParakeetClipPreparationError {
  enum class Code {
    unsupportedFormat,       // a recording whose format cannot be written back (the copy keeps the format)
    bufferAllocationFailed,  // a padded length that cannot be held
    audioFile,               // the recording could not be read, or the copy not written (details in message)
    temporaryFolder,         // the private temporary folder is unusable
  };
  Code code;
  std::string message;
};

namespace ParakeetClipPreparer {

inline constexpr double minimumDuration = 1.5;

// The padded copy's file name for a recording.
std::string paddedFileName(const std::filesystem::path& recording);

std::expected<ParakeetClipPreparationResult, ParakeetClipPreparationError> padClipForParakeet(
    const std::filesystem::path& recording, const Logger& logger, double minimumDuration = minimumDuration);

}  // namespace ParakeetClipPreparer
