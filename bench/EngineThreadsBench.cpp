// Decode time against the engine's thread count, for the three places the application runs an engine:
//   FinalPass   a whole 10 s recording (Parakeet, Whisper), as the transcription after a stop;
//   Preview     one 4 s window of the Parakeet Flash session and one Whisper partial over 4 s, as the
//               live preview decodes while the user goes on working;
//   Refine      the in-process refine: prompt and up to 32 generated tokens.
// Each iteration runs every thread count once, in rotating order, so that all counts see the same load;
// counters t<N>_ms are the mean times, tauto_ms the application's own choice (foreground or preview). Arg "burner": 1 runs a busy loop on every core meanwhile, as a
// machine whose cores are all taken by other work. Whisper, Parakeet and the language model are the tiny
// random-weight test models (their real code; a real model's arithmetic is larger, its synchronisation
// the same).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Murla/Platform/LanguageModel/LlamaLanguageModel.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "MurlaCore/Shared/EngineThreads.h"
#include "TestSupport/EngineTestModels.h"

namespace {

// 0: the count the application chooses (EngineThreads), from the cores free at that moment. Eight
// threads are left out: on a loaded machine one run takes minutes.
const std::vector<int> threadCounts = {0, 1, 2, 4};

std::string counterName(int threads) { return threads == 0 ? "tauto_ms" : "t" + std::to_string(threads) + "_ms"; }

// Busy loops on every core while it lives.
class CpuBurner {
 public:
  explicit CpuBurner(bool on) {
    if (!on) return;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      threads_.emplace_back([this] {
        volatile std::uint64_t sink = 0;
        while (!stop_.load(std::memory_order_relaxed)) sink = sink + 1;
      });
  }
  ~CpuBurner() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

std::vector<float> speech(double seconds) {
  std::vector<float> samples;
  for (const auto& sample : EngineTestModels::englishSpeech()) {
    auto more = SpeechAudio::loadSamples(sample.wav);
    if (more) samples.insert(samples.end(), more->begin(), more->end());
    if (samples.size() >= seconds * speechSampleRate) break;
  }
  samples.resize(static_cast<std::size_t>(seconds * speechSampleRate), 0.0f);
  return samples;
}

// Runs `decode(threads)` for every thread count per iteration and reports the mean time of each.
void compareThreadCounts(benchmark::State& state, const std::function<bool(int)>& decode) {
  CpuBurner burner(state.range(0) == 1);
  std::map<int, double> totals;
  std::size_t rotation = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < threadCounts.size(); ++i) {
      const int threads = threadCounts[(i + rotation) % threadCounts.size()];
      const auto start = std::chrono::steady_clock::now();
      if (!decode(threads)) return state.SkipWithError("the engine failed");
      totals[threads] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ++rotation;
  }
  for (const auto& [threads, total] : totals)
    state.counters[counterName(threads)] = total / static_cast<double>(state.iterations());
}

bool transcribes(SpeechRecognizer& engine, std::span<const float> samples, int threads) {
  RecognitionOptions options;
  options.language = "en";
  options.temperatureIncrement = 0;
  options.threads = threads;
  return engine.transcribe(samples, options).has_value();
}

template <class Engine>
void decodeSpeech(benchmark::State& state, const std::filesystem::path& model, double seconds, bool preview) {
  auto engine = Engine::load(model);
  if (!engine) return state.SkipWithError(engine.error().message.c_str());
  const auto samples = speech(seconds);
  (void)transcribes(**engine, samples, 1);  // warm-up
  compareThreadCounts(state, [&](int threads) {
    if (threads == 0) threads = preview ? EngineThreads::preview() : EngineThreads::foreground();
    return transcribes(**engine, samples, threads);
  });
}

void FinalPass_Parakeet(benchmark::State& state) {
  decodeSpeech<ParakeetRecognizer>(state, EngineTestModels::parakeet(), 10.0, false);
}
void FinalPass_Whisper(benchmark::State& state) {
  decodeSpeech<WhisperRecognizer>(state, EngineTestModels::whisper(), 10.0, false);
}
void Preview_FlashWindow(benchmark::State& state) {
  decodeSpeech<ParakeetRecognizer>(state, EngineTestModels::parakeet(), 4.0, true);
}
void Preview_WhisperPartial(benchmark::State& state) {
  decodeSpeech<WhisperRecognizer>(state, EngineTestModels::whisper(), 4.0, true);
}

void Refine(benchmark::State& state) {
  std::map<int, std::unique_ptr<LlamaLanguageModel>> models;
  for (int threads : threadCounts) {
    LlamaLoadOptions options;
    options.threads = threads;
    options.contextLength = 512;
    auto model = LlamaLanguageModel::load(EngineTestModels::llama("chatml"), options);
    if (!model) return state.SkipWithError(model.error().message.c_str());
    models[threads] = std::move(*model);
  }
  const std::vector<ChatMessage> messages = {
      {"system", "You clean up dictated text. Answer with the cleaned text only."},
      {"user", "so um we should probably meet on monday no tuesday and then uh review the budget new line thanks"}};
  GenerationOptions options;
  options.temperature = 0;
  options.maxTokens = 32;
  compareThreadCounts(state, [&](int threads) { return models[threads]->generate(messages, options).has_value(); });
}

}  // namespace

BENCHMARK(FinalPass_Parakeet)->ArgName("burner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FinalPass_Whisper)->ArgName("burner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Preview_FlashWindow)->ArgName("burner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Preview_WhisperPartial)->ArgName("burner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Refine)->ArgName("burner")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
