#pragma once
// The one long-lived transcription service behind TranscriptionClient: routes every request by model
// identifier to the built-in recogniser ("apple-speech"), the streaming Parakeet Flash model
// ("parakeet-flash"), a Parakeet TDT model (with short clips padded first) or a Whisper model (anything
// else), and keeps which model was prepared last.
//
// Identifiers are compared exactly, in that order; one that differs only in letter case is a Whisper name.
// Partial transcription answers nothing, without any engine work, below a minimum number of samples:
// 16,000 for "apple-speech" and TDT models, 8,000 for "parakeet-flash", 6,400 for Whisper models.
//
// Operations may be called from any thread and run concurrently: the service's own state (LoadedModels) is
// guarded by its lock, which is never held while an engine, the disk or the network works, so requests
// interleave at those waits and the preparation that finishes last decides the current model.
#include <memory>

#include "Murla/Clients/Transcription/Parakeet/ParakeetBackend.h"
#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/WhisperBackend.h"

class TranscriptionClientLive {
 public:
  using ProgressHandler = TranscriptionClient::ProgressHandler;

  static constexpr std::size_t builtInPartialMinimum = 16000;
  static constexpr std::size_t flashPartialMinimum = 8000;
  static constexpr std::size_t parakeetPartialMinimum = 16000;
  static constexpr std::size_t whisperPartialMinimum = 6400;
  static constexpr double parakeetMinimumClipSeconds = 1.5;

  // A family given as null is missing from this build: its requests fail (Whisper: "TranscriptionClient"
  // -1; Parakeet: "Parakeet" -1) or answer nothing. A null built-in path is the pocketsphinx one.
  TranscriptionClientLive(std::shared_ptr<WhisperBackend> whisper, std::shared_ptr<ParakeetBackend> parakeet,
                          std::shared_ptr<BuiltInRecognizerPath> builtIn);

  std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                            const std::string& model, const DecodingOptions& options,
                                                            const ProgressHandler& progress, std::stop_token stop);
  std::optional<std::string> transcribePartial(std::span<const float> samples, const std::string& model,
                                               const std::optional<std::string>& language,
                                               std::stop_token stop = {});
  void flashSessionStart();
  std::optional<std::string> flashSessionFeed(std::span<const float> samples);
  std::expected<void, TranscriptionError> downloadModel(const std::string& model, const ProgressHandler& progress,
                                                        std::stop_token stop);
  std::expected<void, TranscriptionError> deleteModel(const std::string& model);
  bool isModelDownloaded(const std::string& model);
  std::expected<ModelSupport, TranscriptionError> getRecommendedModels();
  std::expected<std::vector<std::string>, TranscriptionError> getAvailableModels();

  std::optional<std::string> currentModelName();

 private:
  std::expected<void, TranscriptionError> prepareParakeet(const std::string& model, const ProgressHandler& progress,
                                                          std::stop_token stop);
  std::expected<void, TranscriptionError> prepareFlash(const ProgressHandler& progress, std::stop_token stop);
  std::expected<std::string, TranscriptionError> transcribeWithParakeet(const std::filesystem::path& file,
                                                                        const std::string& model,
                                                                        const ProgressHandler& progress,
                                                                        std::stop_token stop);

  std::shared_ptr<WhisperBackend> whisper_;
  std::shared_ptr<ParakeetBackend> parakeet_;
  std::shared_ptr<BuiltInRecognizerPath> builtIn_;
  LoadedModels loaded_;
};
