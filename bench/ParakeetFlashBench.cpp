// Cost of one live-preview feed of a Parakeet Flash session as the recording grows: each iteration hands
// the session the whole live array grown by 100 ms (1,600 samples), as the preview does, once the
// recording is already 5 s, 30 s or 120 s long. The mean includes the window decodes that fall due
// (one every 40 feeds); a flat figure across the three lengths means a feed costs work for the new audio
// only. The Parakeet engine runs the tiny random-weight test model (its real code) on 2 threads over real
// read speech looped to length.
#include <benchmark/benchmark.h>

#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FlashTestClient.h"
#include "bench/BenchQuick.h"

namespace {

constexpr std::size_t step = 1600;

struct Fixture {
  std::vector<float> audio;  // 200 s of speech
  FlashTestClient client;

  Fixture() {
    std::vector<float> speech;
    for (const auto& sample : EngineTestModels::englishSpeech()) {
      auto more = SpeechAudio::loadSamples(sample.wav);
      if (more) speech.insert(speech.end(), more->begin(), more->end());
    }
    while (!speech.empty() && audio.size() < 200u * 16000u) audio.insert(audio.end(), speech.begin(), speech.end());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_FlashFeed(benchmark::State& state) {
  auto& f = fixture();
  if (f.audio.size() < 200u * 16000u) {
    state.SkipWithError("no speech");
    return;
  }
  f.client->startFlashSession();
  // Grow the session to the recording's length as the preview would.
  std::size_t length = 0;
  const std::size_t start = static_cast<std::size_t>(state.range(0)) * 16000u;
  while (length < start) {
    length += step;
    f.client->feedParakeetFlash(std::span<const float>(f.audio).first(length));
  }
  for (auto _ : state) {
    if (length + step > f.audio.size()) {
      state.SkipWithError("recording ran out");
      break;
    }
    length += step;
    benchmark::DoNotOptimize(f.client->feedParakeetFlash(std::span<const float>(f.audio).first(length)));
  }
  state.counters["seconds_recorded"] = static_cast<double>(start) / 16000.0;
}

BENCHMARK(BM_FlashFeed)->Arg(5)->Arg(30)->Arg(120)->Iterations(benchIterations(80))->Unit(benchmark::kMillisecond);

}  // namespace
