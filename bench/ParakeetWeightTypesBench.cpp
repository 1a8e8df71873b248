// The Parakeet engine on the two weight types its published models come in, 8-bit (q8_0, half the
// download) and 16-bit (f16): loading the model, and transcribing
// 5 s of real English speech on two threads as a real-time factor (counter "RTF": processing time ÷
// audio duration, lower is faster). The models are random-weight ones of 4 layers of width 256
// (EngineTestModels::parakeetOfWeightType): the engine's real kernels for each type, not the full size.
#include <benchmark/benchmark.h>

#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/EngineTestModels.h"

namespace {

constexpr double clipSeconds = 5.0;
const char* const types[] = {"q8_0", "f16"};

const std::vector<float>& speech() {
  static const std::vector<float> samples = [] {
    std::vector<float> all;
    for (const auto& sample : EngineTestModels::englishSpeech()) {
      auto more = SpeechAudio::loadSamples(sample.wav);
      if (more) all.insert(all.end(), more->begin(), more->end());
      if (all.size() >= clipSeconds * speechSampleRate) break;
    }
    all.resize(static_cast<std::size_t>(clipSeconds * speechSampleRate), 0.0f);
    return all;
  }();
  return samples;
}

void BM_ParakeetLoad(benchmark::State& state) {
  Logging::setMinimumLevel(LogLevel::error);
  const auto model = EngineTestModels::parakeetOfWeightType(types[state.range(0)]);
  state.SetLabel(types[state.range(0)]);
  for (auto _ : state) {
    auto loaded = ParakeetRecognizer::load(model);
    if (!loaded) state.SkipWithError(loaded.error().message.c_str());
  }
}

void BM_ParakeetTranscribe(benchmark::State& state) {
  Logging::setMinimumLevel(LogLevel::error);
  state.SetLabel(types[state.range(0)]);
  auto loaded = ParakeetRecognizer::load(EngineTestModels::parakeetOfWeightType(types[state.range(0)]));
  if (!loaded) {
    state.SkipWithError(loaded.error().message.c_str());
    return;
  }
  RecognitionOptions options;
  options.threads = 2;
  for (auto _ : state) {
    auto result = (*loaded)->transcribe(speech(), options);
    if (!result) state.SkipWithError(result.error().message.c_str());
  }
  state.counters["RTF"] = benchmark::Counter(clipSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParakeetLoad)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParakeetTranscribe)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
