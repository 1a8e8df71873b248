// Transcription of one 10-second clip of real English speech by each engine available here, as a
// real-time factor (processing time ÷ audio duration; counter "RTF", lower is faster), in two forms side
// by side in the same run:
//   *_Ours  the way the service runs it: the WAV file read and converted (SpeechAudio), the engine called
//           through our recogniser interface, the text joined;
//   *_Bare  the engine's own C call on the same samples, already in memory, with the same settings.
// The difference is our overhead (to stay under 5 %). Whisper and Parakeet run the tiny random-weight
// test models (their real code, not a real model's arithmetic); pocketsphinx runs Debian's English model,
// both sides feeding it the same blocks, and its set-up checks that both answer the same text.
//
// *_Load pairs the loading of a model, interleaved within each iteration: ours (the file check, then the
// engine's init, as the recognisers load) against the engine's init alone, on the same file. Counters:
// ours_ms, engine_ms and ours_over_engine (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <parakeet.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <whisper.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <memory>

#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr double clipSeconds = 10.0;
constexpr int threads = 2;

// Ten seconds of the read speech in Debian's pocketsphinx test data, as a 16 kHz float WAV.
struct Clip {
  TemporaryFolder folder{"murla-bench-speech"};
  fs::path file = folder / "clip.wav";
  std::vector<float> samples;
  Clip() {
    for (const auto& sample : EngineTestModels::englishSpeech()) {
      auto more = SpeechAudio::loadSamples(sample.wav);
      if (more) samples.insert(samples.end(), more->begin(), more->end());
      if (samples.size() >= clipSeconds * speechSampleRate) break;
    }
    samples.resize(static_cast<std::size_t>(clipSeconds * speechSampleRate), 0.0f);
    AudioFileContents contents;
    contents.samples = samples;
    contents.sampleRate = speechSampleRate;
    contents.channels = 1;
    (void)writeWholeAudioFile(file, contents);
  }
};

const Clip& clip() {
  static Clip instance;
  return instance;
}

void reportRealTimeFactor(benchmark::State& state) {
  state.counters["RTF"] = benchmark::Counter(clipSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

RecognitionOptions options() {
  RecognitionOptions o;
  o.language = "en";
  o.threads = threads;
  o.temperatureIncrement = 0;  // one pass: the bare call below does the same
  return o;
}

// Runs `recognizer` the service's way: from the file.
void viaInterface(benchmark::State& state, SpeechRecognizer& recognizer) {
  (void)recognizer.transcribe(clip().samples, options());  // warm-up: first-call allocations are not measured
  for (auto _ : state) {
    auto samples = SpeechAudio::loadSamples(clip().file);
    if (!samples) {
      state.SkipWithError(samples.error().message.c_str());
      return;
    }
    auto result = recognizer.transcribe(*samples, options());
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    state.counters["chars"] = static_cast<double>(result->text("").size());
  }
  reportRealTimeFactor(state);
}

void Whisper_Ours(benchmark::State& state) {
  auto recognizer = WhisperRecognizer::load(EngineTestModels::whisper());
  if (!recognizer) return state.SkipWithError(recognizer.error().message.c_str());
  viaInterface(state, **recognizer);
}

void Whisper_Bare(benchmark::State& state) {
  EngineLogging::installForSpeechEngines();
  whisper_context_params contextParams = whisper_context_default_params();
  contextParams.use_gpu = false;
  contextParams.flash_attn = false;
  std::unique_ptr<whisper_context, void (*)(whisper_context*)> context(
      whisper_init_from_file_with_params(EngineTestModels::whisper().c_str(), contextParams), whisper_free);
  if (!context) return state.SkipWithError("whisper did not load the model");
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = threads;
  params.no_context = true;
  params.no_timestamps = true;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.print_special = false;
  params.language = "en";
  params.temperature_inc = 0;
  params.suppress_blank = true;
  const auto& samples = clip().samples;
  whisper_full(context.get(), params, samples.data(), static_cast<int>(samples.size()));  // warm-up
  for (auto _ : state) {
    if (whisper_full(context.get(), params, samples.data(), static_cast<int>(samples.size())) != 0)
      return state.SkipWithError("whisper_full failed");
    std::size_t chars = 0;
    for (int i = 0; i < whisper_full_n_segments(context.get()); ++i)
      chars += std::string(whisper_full_get_segment_text(context.get(), i)).size();
    state.counters["chars"] = static_cast<double>(chars);
  }
  reportRealTimeFactor(state);
}

void Parakeet_Ours(benchmark::State& state) {
  auto recognizer = ParakeetRecognizer::load(EngineTestModels::parakeet());
  if (!recognizer) return state.SkipWithError(recognizer.error().message.c_str());
  viaInterface(state, **recognizer);
}

void Parakeet_Bare(benchmark::State& state) {
  EngineLogging::installForSpeechEngines();
  parakeet_context_params contextParams = parakeet_context_default_params();
  contextParams.use_gpu = false;
  std::unique_ptr<parakeet_context, void (*)(parakeet_context*)> context(
      parakeet_init_from_file_with_params(EngineTestModels::parakeet().c_str(), contextParams), parakeet_free);
  if (!context) return state.SkipWithError("parakeet did not load the model");
  parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  params.n_threads = threads;
  params.no_context = true;
  const auto& samples = clip().samples;
  parakeet_full(context.get(), params, samples.data(), static_cast<int>(samples.size()));  // warm-up
  for (auto _ : state) {
    if (parakeet_full(context.get(), params, samples.data(), static_cast<int>(samples.size())) != 0)
      return state.SkipWithError("parakeet_full failed");
    benchmark::DoNotOptimize(parakeet_full_n_segments(context.get()));
  }
  reportRealTimeFactor(state);
}

void Pocketsphinx_Ours(benchmark::State& state) {
  auto recognizer = PocketsphinxRecognizer::load();
  if (!recognizer) return state.SkipWithError(recognizer.error().message.c_str());
  viaInterface(state, **recognizer);
}

void Pocketsphinx_Bare(benchmark::State& state) {
  auto folder = PocketsphinxRecognizer::defaultModelFolder();
  err_set_logfp(nullptr);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", (folder / "en-us").c_str(), "-lm",
                                 (folder / "en-us.lm.bin").c_str(), "-dict", (folder / "cmudict-en-us.dict").c_str(),
                                 "-samprate", "16000", nullptr);
  ps_decoder_t* decoder = config ? ps_init(config) : nullptr;
  if (!decoder) return state.SkipWithError("pocketsphinx did not load its model");
  const std::vector<std::int16_t> pcm = SpeechAudio::toPcm16(clip().samples);
  // The same calls as our recogniser makes: blocks of its size, then the end of the utterance.
  auto decode = [&]() -> std::string {
    ps_start_utt(decoder);
    for (std::size_t at = 0; at < pcm.size(); at += PocketsphinxRecognizer::blockSamples)
      ps_process_raw(decoder, pcm.data() + at, std::min(PocketsphinxRecognizer::blockSamples, pcm.size() - at), FALSE,
                     FALSE);
    ps_end_utt(decoder);
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder, &score);
    return hypothesis ? hypothesis : "";
  };
  const std::string bare = decode();  // also the warm-up
  std::optional<std::string> oursText;
  if (auto ours = PocketsphinxRecognizer::load())
    if (auto recognized = (*ours)->transcribe(clip().samples, options())) oursText = recognized->text("");
  if (oursText != bare) {
    ps_free(decoder);
    cmd_ln_free_r(config);
    return state.SkipWithError("our recogniser and the bare calls answer different texts: they do different work");
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode());
  ps_free(decoder);
  cmd_ln_free_r(config);
  reportRealTimeFactor(state);
}

double millisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Loads by `ours` and by `engine` in turn, alternating which goes first; the iteration's time is ours.
void pairedLoad(benchmark::State& state, const std::function<bool()>& ours, const std::function<bool()>& engine) {
  // Warm-up: the file in the page cache, the engines' one-time set-up done.
  if (!ours() || !engine()) return state.SkipWithError("a model did not load");
  double oursTotal = 0, engineTotal = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    bool loaded = true;
    auto timeOurs = [&] { oursTotal += millisecondsOf([&] { loaded = ours() && loaded; }); };
    auto timeEngine = [&] { engineTotal += millisecondsOf([&] { loaded = engine() && loaded; }); };
    const double before = oursTotal;
    if (oursFirst) {
      timeOurs();
      timeEngine();
    } else {
      timeEngine();
      timeOurs();
    }
    oursFirst = !oursFirst;
    if (!loaded) return state.SkipWithError("a model did not load");
    state.SetIterationTime((oursTotal - before) / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursTotal / n;
  state.counters["engine_ms"] = engineTotal / n;
  state.counters["ours_over_engine"] = oursTotal / engineTotal;
}

void Whisper_Load(benchmark::State& state) {
  const fs::path model = EngineTestModels::whisper();
  EngineLogging::installForSpeechEngines();
  pairedLoad(
      state, [&] { return WhisperRecognizer::load(model).has_value(); },
      [&] {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        params.flash_attn = false;
        whisper_context* context = whisper_init_from_file_with_params(model.c_str(), params);
        whisper_free(context);
        return context != nullptr;
      });
}

void Parakeet_Load(benchmark::State& state) {
  const fs::path model = EngineTestModels::parakeet();
  EngineLogging::installForSpeechEngines();
  pairedLoad(
      state, [&] { return ParakeetRecognizer::load(model).has_value(); },
      [&] {
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        parakeet_context* context = parakeet_init_from_file_with_params(model.c_str(), params);
        parakeet_free(context);
        return context != nullptr;
      });
}

}  // namespace

BENCHMARK(Whisper_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Whisper_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Parakeet_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Parakeet_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pocketsphinx_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pocketsphinx_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Whisper_Load)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(Parakeet_Load)->Unit(benchmark::kMillisecond)->UseManualTime();
