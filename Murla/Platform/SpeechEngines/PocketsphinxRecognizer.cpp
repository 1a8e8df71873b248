/*
 * Transcribes a whole recording as one pocketsphinx utterance, using a decoder opened with the
 * full search. A lock covers the run from start to hypothesis, because the decoder is shared
 * between calls and keeps state between its steps.
 */
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"

namespace fs = std::filesystem;

fs::path PocketsphinxRecognizer::defaultModelFolder() { return PocketsphinxDecoder::defaultModelFolder(); }

std::expected<std::unique_ptr<PocketsphinxRecognizer>, SpeechEngineError> PocketsphinxRecognizer::load(
    const fs::path& modelFolder) {
  auto decoder = PocketsphinxDecoder::open(modelFolder, PocketsphinxDecoder::Search::full);
  if (!decoder) return std::unexpected(decoder.error());
  return std::unique_ptr<PocketsphinxRecognizer>(new PocketsphinxRecognizer(std::move(*decoder)));
}

std::expected<Recognition, SpeechEngineError> PocketsphinxRecognizer::transcribe(std::span<const float> samples,
                                                                                 const RecognitionOptions&,
                                                                                 std::stop_token stop) {
  std::lock_guard lock(mutex_);
  if (auto started = decoder_.start(); !started) return std::unexpected(started.error());
  // A stop or an engine failure leaves the utterance open, so it is ended here. The result of that
  // end is dropped, because the caller needs the first error.
  if (auto processed = decoder_.process(samples, stop); !processed) {
    (void)decoder_.end();
    return std::unexpected(processed.error());
  }
  if (auto ended = decoder_.end(); !ended) return std::unexpected(ended.error());

  Recognition recognition;
  recognition.language = "en";
  if (std::string hypothesis = decoder_.hypothesis(); !hypothesis.empty()) {
    // The text becomes a single segment spanning the recording. The product is taken in 64 bits
    // before dividing, so 40000 samples at 16 kHz give 2500 ms.
    const std::int64_t length = static_cast<std::int64_t>(samples.size()) * 1000 / speechSampleRate;
    recognition.segments.push_back({std::move(hypothesis), 0, length});
  }
  return recognition;
}
