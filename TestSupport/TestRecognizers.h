#pragma once
// Real speech engines as tests and benchmarks run them on a shared, loaded machine: a recogniser whose
// options are changed on every call (two threads, one decoding pass), and an engine loaded that way for a
// service's `loadEngine`. Header only; the caller links the engine's library.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

namespace TestRecognizers {

using Adjust = std::function<void(RecognitionOptions&)>;

// `engine` with its options changed by `adjust` before each transcription.
class Adjusted final : public SpeechRecognizer {
 public:
  Adjusted(std::unique_ptr<SpeechRecognizer> engine, Adjust adjust)
      : engine_(std::move(engine)), adjust_(std::move(adjust)) {}
  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples,
                                                           const RecognitionOptions& options,
                                                           std::stop_token stop) override {
    RecognitionOptions adjusted = options;
    adjust_(adjusted);
    return engine_->transcribe(samples, adjusted, stop);
  }
  std::string_view engineName() const override { return engine_->engineName(); }

 private:
  std::unique_ptr<SpeechRecognizer> engine_;
  Adjust adjust_;
};

// The engine on two threads, whatever the machine has: other tests run beside it.
inline void twoThreads(RecognitionOptions& options) { options.threads = 2; }

// `Engine::load(file)` wrapped in Adjusted.
template <class Engine>
std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError> load(const std::filesystem::path& file,
                                                                          Adjust adjust) {
  auto engine = Engine::load(file);
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<Adjusted>(std::move(*engine), std::move(adjust));
}

}  // namespace TestRecognizers
