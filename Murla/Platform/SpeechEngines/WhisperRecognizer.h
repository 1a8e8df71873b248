#pragma once
// A Whisper model in whisper.cpp's ggml file format ("ggml-*.bin"), loaded for transcription.
//
// Loading refuses files that are not whole models (GgmlModelFile): a file cut short anywhere (an interrupted download),
// one without weights, and a vocabulary without the single-space token (the engine would throw while
// decoding). Transcription runs one decoding at a time per recogniser.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

struct whisper_context;

class WhisperRecognizer final : public SpeechRecognizer {
 public:
  static std::expected<std::unique_ptr<WhisperRecognizer>, SpeechEngineError> load(
      const std::filesystem::path& modelFile);
  ~WhisperRecognizer() override;

  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples,
                                                           const RecognitionOptions& options,
                                                           std::stop_token stop = {}) override;
  std::string_view engineName() const override { return "whisper"; }

  bool isMultilingual() const;

 private:
  explicit WhisperRecognizer(whisper_context* context) : context_(context) {}

  std::mutex mutex_;  // the engine context decodes one request at a time
  whisper_context* context_;
};
