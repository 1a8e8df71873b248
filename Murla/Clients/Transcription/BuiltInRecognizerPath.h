#pragma once
// The "apple-speech" model identifier: on this system the built-in recogniser, Debian's pocketsphinx with
// its US English model (PocketsphinxRecognizer), offline and always allowed. English only: another
// language code falls back to English with a log line. The identifier stays "apple-speech" because the
// settings store it; the user sees it as builtInRecognizerDisplayName.
//
// transcribePartial writes the samples so far to a snapshot "murla-apple-partial-<UUID>.wav" (32-bit float,
// 16 kHz, mono) in the private temporary folder, recognises it and removes it, whatever happened.
// Below one second of samples it does nothing. Failures answer absent.
//
// Errors, domain "AppleSpeech": -2 when no recogniser can be made (the English model is not installed).
// (-1, recognition not allowed, cannot arise here.) The recogniser's own failures pass on as engine errors.
// Thread-safe; the recogniser is loaded on first use and kept.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "Murla/Clients/Transcription/TranscriptionError.h"

class SpeechRecognizer;

inline constexpr std::string_view builtInRecognizerDisplayName = "Built-in (PocketSphinx, English)";

class BuiltInRecognizerPath {
 public:
  virtual ~BuiltInRecognizerPath() = default;
  virtual std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                                    const std::optional<std::string>& language,
                                                                    std::stop_token stop) = 0;
  virtual std::optional<std::string> transcribePartial(std::span<const float> samples,
                                                       const std::optional<std::string>& language) = 0;
  // Whether a recogniser can be made (loads it).
  virtual bool isAvailable() = 0;
};

class PocketsphinxRecognizerPath final : public BuiltInRecognizerPath {
 public:
  static constexpr std::size_t partialMinimumSamples = 16000;

  // `modelFolder`: where the English model is (default: Debian's).
  explicit PocketsphinxRecognizerPath(std::filesystem::path modelFolder = {});

  std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                            const std::optional<std::string>& language,
                                                            std::stop_token stop) override;
  std::optional<std::string> transcribePartial(std::span<const float> samples,
                                               const std::optional<std::string>& language) override;
  bool isAvailable() override;

  // The snapshot of partial samples: its path, or absent when it cannot be written.
  static std::optional<std::filesystem::path> writePartialSnapshot(std::span<const float> samples);

 private:
  std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> recognizer();

  std::filesystem::path modelFolder_;
  std::mutex mutex_;
  std::shared_ptr<SpeechRecognizer> recognizer_;
};
