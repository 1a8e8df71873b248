#pragma once
// The Whisper side of the transcription service over whisper.cpp: name patterns resolved against the model
// repository, models prepared (downloaded when missing, then loaded) with progress, recordings and live
// samples transcribed with the loaded model, the repository's lists and our recommendation.
//
// Name resolution: a name without "*" or "?" is used as it is (no network, no disk). A pattern is resolved
// over the repository's listing (downloaded matches first, then names without "turbo"; one that matches
// nothing stands for itself) once, and the answer is kept until another identifier is resolved, another
// model is downloaded or any is deleted (downloading the kept answer itself cannot change it). A listing
// that fails is not kept, so the pattern stands for itself only until the repository answers. Partial
// transcription never lists: it uses the kept answer or the identifier.
//
// Preparation progress: 0, then the download's share up to 50 (none for a present model: 50), 50 when
// loading starts, 100 when loaded, 100 once more; a model already present reports 0, 50, 50, 100, 100.
//
// Decoding options reach whisper.cpp through whisperRecognitionOptions (WhisperDecoding.h): language
// (absent or detection on: detect), task (translate), temperature, the fallback increment (none with zero
// fallback attempts; whisper.cpp raises the temperature up to 1.0), the no-speech and log-probability
// thresholds, the compression-ratio threshold as the engine's entropy threshold, timestamps, blank
// suppression and concurrent workers as threads. The others have no counterpart here and are ignored:
// sample length (the engine caps it at half the text context itself), top-K, prefill prompt and cache,
// skipping special tokens (the engine's text never holds them), word timestamps, maximum initial timestamp
// and window seek, clip timestamps, window clip time, prompt, prefix and suppressed tokens, the first-token
// log-probability threshold and the chunking strategy (whisper.cpp's voice detection needs a separate
// detection model, which we do not have).
//
// Every operation may run on any thread; the shared LoadedModels are read and written under their lock,
// never held while the engine, the disk or the network works.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Murla/Clients/Transcription/WhisperBackend.h"
#include "Murla/Clients/Transcription/WhisperModelStore.h"
#include "Murla/Clients/Transcription/WhisperRecommendation.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

class WhisperBackendLive final : public WhisperBackend {
 public:
  using EngineLoader =
      std::function<std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError>(const std::filesystem::path&)>;

  struct Config {
    WhisperModelStore::Config store;
    std::function<MachineFacts()> machine;  // default: MachineFacts::current
    EngineLoader loadEngine;                // default: WhisperRecognizer::load
  };

  WhisperBackendLive();
  explicit WhisperBackendLive(Config config);

  std::expected<std::string, TranscriptionError> transcribe(const std::filesystem::path& file,
                                                            const std::string& identifier,
                                                            const DecodingOptions& options,
                                                            const ProgressHandler& progress, std::stop_token stop,
                                                            LoadedModels& loaded) override;
  std::optional<std::string> transcribePartial(std::span<const float> samples, const std::string& identifier,
                                               const std::optional<std::string>& language,
                                               LoadedModels& loaded) override;
  std::expected<void, TranscriptionError> prepare(const std::string& identifier, const ProgressHandler& progress,
                                                  std::stop_token stop, LoadedModels& loaded) override;
  std::expected<void, TranscriptionError> deleteModel(const std::string& identifier, LoadedModels& loaded) override;
  bool isModelDownloaded(const std::string& identifier) override;
  std::expected<std::vector<std::string>, TranscriptionError> availableModels() override;
  std::expected<ModelSupport, TranscriptionError> recommendedModels() override;

  // A name as it is; a pattern as described above.
  std::string resolveWhisperModelName(const std::string& identifier, std::stop_token stop = {});

  const WhisperModelStore& store() const { return store_; }

 private:
  std::expected<void, TranscriptionError> prepareResolved(const std::string& name, const ProgressHandler& progress,
                                                          std::stop_token stop, LoadedModels& loaded);
  std::expected<void, TranscriptionError> loadWhisperModel(const std::string& name, TranscriptionProgress& progress,
                                                           const ProgressHandler& report, LoadedModels& loaded);
  std::optional<std::string> keptResolution(const std::string& identifier);
  void forgetResolution();
  void forgetResolutionUnless(const std::string& name);

  Config config_;
  WhisperModelStore store_;
  std::mutex resolutionMutex_;
  std::optional<std::pair<std::string, std::string>> resolution_;  // pattern, name
};
