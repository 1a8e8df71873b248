#pragma once
// What the transcription service needs of its Whisper side: the model store (folders, presence, download,
// the repository's lists) and the engine. The service's routing decides when a request is a Whisper one;
// the Whisper side resolves name patterns, prepares (downloads and loads) models and transcribes.
//
// Which model is loaded is service state shared with the other model families (LoadedModels): a Flash or
// TDT preparation makes its identifier the current model, so the next Whisper request reloads; deleting
// the current TDT model clears it. The Whisper side reads and writes it only under its lock, and never
// holds the lock while an engine works.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Murla/Clients/Transcription/TranscriptionClient.h"

class SpeechRecognizer;

struct LoadedModels {
  std::mutex mutex;
  std::optional<std::string> currentModelName;        // the model the last successful preparation made ready
  std::shared_ptr<SpeechRecognizer> whisperEngine;    // the loaded Whisper model, if any

  void clear() {
    currentModelName.reset();
    whisperEngine.reset();
  }
};

class WhisperBackend {
 public:
  using ProgressHandler = TranscriptionClient::ProgressHandler;
  virtual ~WhisperBackend() = default;

  virtual std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                                    const std::string& identifier,
                                                                    const DecodingOptions& options,
                                                                    const ProgressHandler& progress,
                                                                    std::stop_token stop, LoadedModels& loaded) = 0;
  // Only with this very model loaded; never loads, never fails.
  virtual std::optional<std::string> transcribePartial(std::span<const float> samples, const std::string& identifier,
                                                       const std::optional<std::string>& language,
                                                       LoadedModels& loaded) = 0;
  // Resolves, downloads when missing and loads (progress 0, 50, 100 around the download's own values).
  virtual std::expected<void, TranscriptionError> prepare(const std::string& identifier,
                                                          const ProgressHandler& progress, std::stop_token stop,
                                                          LoadedModels& loaded) = 0;
  virtual std::expected<void, TranscriptionError> deleteModel(const std::string& identifier, LoadedModels& loaded) = 0;
  virtual bool isModelDownloaded(const std::string& identifier) = 0;
  virtual std::expected<std::vector<std::string>, TranscriptionError> availableModels() = 0;
  virtual std::expected<ModelSupport, TranscriptionError> recommendedModels() = 0;
};
