#pragma once
// The "apple-speech" model identifier: on this system the built-in recogniser, Debian's pocketsphinx with
// its US English model (PocketsphinxRecognizer), offline and always allowed. English only: another
// language code falls back to English with a log line. The identifier stays "apple-speech" because the
// settings store it; the user sees it as builtInRecognizerDisplayName.
//
// transcribePartial gives the live preview the text of the recording so far, from the samples in
// memory. The calls made under one stop token are one recording: each decodes only the samples beyond
// those the previous call decoded (PocketsphinxStream, a first-pass decoder of its own, so a preview
// never waits for, or holds up, a full transcription). A call under another token, or under none,
// begins a new recording. A stop request ends the call at once (between blocks of 64 ms of audio)
// with an absent answer. Below one second of samples it does nothing. Failures answer absent.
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

class PocketsphinxStream;
class SpeechRecognizer;

inline constexpr std::string_view builtInRecognizerDisplayName = "Built-in (PocketSphinx, English)";

class BuiltInRecognizerPath {
 public:
  virtual ~BuiltInRecognizerPath() = default;
  virtual std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                                    const std::optional<std::string>& language,
                                                                    std::stop_token stop) = 0;
  virtual std::optional<std::string> transcribePartial(std::span<const float> samples,
                                                       const std::optional<std::string>& language,
                                                       std::stop_token stop) = 0;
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
                                               const std::optional<std::string>& language,
                                               std::stop_token stop) override;
  bool isAvailable() override;

  // For tests and benchmarks: the preview's stream once the preview has used it, else null.
  std::shared_ptr<PocketsphinxStream> previewStream();

 private:
  std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> recognizer();

  std::filesystem::path modelFolder_;
  std::mutex mutex_;
  std::shared_ptr<SpeechRecognizer> recognizer_;
  std::mutex previewMutex_;          // one preview call at a time; guards the two below
  std::shared_ptr<PocketsphinxStream> preview_;
  bool previewUnavailable_ = false;  // loading it failed once: the preview stays off
  std::stop_token previewToken_;     // of the recording the stream is decoding
};
