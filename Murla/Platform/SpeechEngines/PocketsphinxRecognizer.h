#pragma once
// The built-in recogniser: Debian's pocketsphinx with its US English model (packages
// libpocketsphinx-dev and pocketsphinx-en-us), offline and always allowed. English only: the options'
// language is not used (callers log the fallback). Silence gives an empty recognition, not an error.
// Accuracy is far below Whisper or Parakeet. One decoding at a time per recogniser.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Murla/Platform/SpeechEngines/PocketsphinxDecoder.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

class PocketsphinxRecognizer final : public SpeechRecognizer {
 public:
  // Samples handed to the engine per call, so that a stop request is seen between blocks.
  static constexpr std::size_t blockSamples = PocketsphinxDecoder::blockSamples;

  // Where Debian installs the English model.
  static std::filesystem::path defaultModelFolder();

  // Loads the acoustic model, language model and dictionary from `modelFolder` (the layout of
  // pocketsphinx-en-us). Fails with Code::modelMissing when they are not there.
  static std::expected<std::unique_ptr<PocketsphinxRecognizer>, SpeechEngineError> load(
      const std::filesystem::path& modelFolder = defaultModelFolder());

  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples,
                                                           const RecognitionOptions& options,
                                                           std::stop_token stop = {}) override;
  std::string_view engineName() const override { return "pocketsphinx"; }

 private:
  explicit PocketsphinxRecognizer(PocketsphinxDecoder decoder) : decoder_(std::move(decoder)) {}

  std::mutex mutex_;
  PocketsphinxDecoder decoder_;
};
