#pragma once
// A Parakeet TDT model in whisper.cpp's Parakeet ggml file format, loaded for transcription. The same
// whole-model check as for Whisper applies on load. Parakeet takes no language. One decoding at a time
// per recogniser.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

struct parakeet_context;

class ParakeetRecognizer final : public SpeechRecognizer {
 public:
  static std::expected<std::unique_ptr<ParakeetRecognizer>, SpeechEngineError> load(
      const std::filesystem::path& modelFile);
  ~ParakeetRecognizer() override;

  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples,
                                                           const RecognitionOptions& options,
                                                           std::stop_token stop = {}) override;
  std::string_view engineName() const override { return "parakeet"; }

 private:
  explicit ParakeetRecognizer(parakeet_context* context) : context_(context) {}

  std::mutex mutex_;
  parakeet_context* context_;
};
