// Transcription of one 10-second clip of real English speech by each engine available here, as a
// real-time factor (processing time ÷ audio duration; counter "RTF", lower is faster), in two forms side
// by side in the same run:
//   *_Ours  the way the service runs it: the WAV file read and converted (SpeechAudio), the engine called
//           through our recogniser interface, the text joined;
//   *_Bare  the engine's own C call on the same samples, already in memory, with the same settings.
// The difference is our overhead (to stay under 5 %). Whisper and Parakeet run the tiny random-weight
// test models (their real code, not a real model's arithmetic); pocketsphinx runs Debian's English model.
#include <benchmark/benchmark.h>
#include <parakeet.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <whisper.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "TestSupport/EngineTestModels.h"

namespace fs = std::filesystem;

namespace {

constexpr double clipSeconds = 10.0;
constexpr int threads = 2;

// Ten seconds of the read speech in Debian's pocketsphinx test data, as a 16 kHz float WAV.
struct Clip {
  fs::path file;
  std::vector<float> samples;
  Clip() {
    for (const auto& sample : EngineTestModels::englishSpeech()) {
      auto more = SpeechAudio::loadSamples(sample.wav);
      if (more) samples.insert(samples.end(), more->begin(), more->end());
      if (samples.size() >= clipSeconds * speechSampleRate) break;
    }
    samples.resize(static_cast<std::size_t>(clipSeconds * speechSampleRate), 0.0f);
    file = fs::temp_directory_path() / ("murla-bench-speech-" + std::to_string(::getpid()) + ".wav");
    AudioFileContents contents;
    contents.samples = samples;
    contents.sampleRate = speechSampleRate;
    contents.channels = 1;
    (void)writeWholeAudioFile(file, contents);
  }
  ~Clip() {
    std::error_code ignored;
    fs::remove(file, ignored);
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
  std::vector<int16> pcm;
  for (float s : clip().samples) pcm.push_back(static_cast<int16>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
  auto decode = [&] {
    ps_start_utt(decoder);
    ps_process_raw(decoder, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    int32 score = 0;
    return ps_get_hyp(decoder, &score);
  };
  decode();  // warm-up
  for (auto _ : state) benchmark::DoNotOptimize(decode());
  ps_free(decoder);
  cmd_ln_free_r(config);
  reportRealTimeFactor(state);
}

}  // namespace

BENCHMARK(Whisper_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Whisper_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Parakeet_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Parakeet_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pocketsphinx_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Pocketsphinx_Bare)->Unit(benchmark::kMillisecond)->UseRealTime();
