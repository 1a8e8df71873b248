// From hotkey release to text in another window's field, on the real services against the headless
// desktop (scripts/test-stack.sh): one dictation of synthesised speech per iteration, split into the
// stages of DictationRig::Dictation. "engine" is the recogniser's share; "ours" is everything the
// dictation itself adds between release and insertion (store, reducer, effects, word rules), without the
// recorder's stop, the recogniser, the filing and the insertion service.
//
// The settings are the shipped ones (preview:1, the live preview decoding while the user speaks), or the
// same with the live preview off (preview:0). After each dictation the recogniser alone decodes the very
// recording that was filed (a recogniser of the benchmark's own, loaded once): over_bare is release to
// text against that bare decode, summed over the iterations. The goal is 1.10 or less with the preview
// on, for 5 s and 60 s of speech.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "TestSupport/DictationRig.h"
#include "TestSupport/GtkEditor.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"
#include "bench/BenchQuick.h"

namespace {

// The dictation rig on the test desktop, in an application of its own and a fresh home.
struct RigOnTheDesktop {
  int argc = 1;
  char name[32] = "bench_DictationEndToEndBench";
  char* argv[2] = {name, nullptr};
  QApplication app{argc, argv};
  TemporaryHome home;
  SharedRegistry::Scope registry;
  DictationRig rig;

  explicit RigOnTheDesktop(DictationRig::LivePreview preview) : rig(preview) {}

  // Nothing, with the benchmark marked skipped, without the test stack or when the rig does not run.
  static std::unique_ptr<RigOnTheDesktop> start(benchmark::State& state,
                                                DictationRig::LivePreview preview = DictationRig::LivePreview::asShipped) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
      state.SkipWithError("needs the test stack (scripts/test-stack.sh)");
      return nullptr;
    }
    auto desktop = std::make_unique<RigOnTheDesktop>(preview);
    if (!desktop->rig.problem().empty()) {
      state.SkipWithError(desktop->rig.problem().c_str());
      return nullptr;
    }
    return desktop;
  }
};

// About five seconds of speech (espeak-ng's pace), said `times` times.
std::string sentences(int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += "the quick brown fox jumps over the lazy dog while people walk to work with their coats on. ";
  return text;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void releaseToTextInField(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const auto preview = state.range(1) == 1 ? DictationRig::LivePreview::asShipped : DictationRig::LivePreview::off;
  auto desktop = RigOnTheDesktop::start(state, preview);
  if (!desktop) return;
  auto& rig = desktop->rig;
  const auto speech = desktop->home.home() / "speech.wav";
  if (!TestAudio::writeDictationSpeech(speech, sentences(std::max(1, seconds / 5)))) {
    state.SkipWithError("espeak-ng or sox failed");
    return;
  }
  auto bare = PocketsphinxRecognizer::load();
  if (!bare) return state.SkipWithError(bare.error().message.c_str());
  DictationRig::Dictation sum;
  double bareSum = 0;
  double recorded = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the speech itself is not part of it; the rig measures from the release
    auto d = rig.dictate(speech, std::chrono::seconds(60 + 4 * seconds));
    if (!d) {
      state.SkipWithError("no text reached the field");
      return;
    }
    auto samples = SpeechAudio::loadSamples(d->recording);
    if (!samples) {
      state.SkipWithError(("the filed recording could not be read: " + samples.error().message).c_str());
      return;
    }
    const auto bareStart = std::chrono::steady_clock::now();
    if (!(*bare)->transcribe(*samples, RecognitionOptions{})) {
      state.SkipWithError("the bare decode failed");
      return;
    }
    bareSum += millisecondsSince(bareStart);
    recorded += static_cast<double>(samples->size()) / speechSampleRate;
    state.ResumeTiming();
    state.SetIterationTime(d->total / 1000.0);
    sum.releaseToStop += d->releaseToStop;
    sum.stop += d->stop;
    sum.stopToEngine += d->stopToEngine;
    sum.engine += d->engine;
    sum.rulesAndFiling += d->rulesAndFiling;
    sum.filing += d->filing;
    sum.insertion += d->insertion;
    sum.insertionToField += d->insertionToField;
    sum.total += d->total;
    // The next dictation starts from an empty field.
    state.PauseTiming();
    rig.clearField();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["recorded_s"] = recorded / n;
  state.counters["stop_ms"] = sum.stop / n;
  state.counters["toEngine_ms"] = (sum.releaseToStop + sum.stop + sum.stopToEngine) / n;
  state.counters["engine_ms"] = sum.engine / n;
  state.counters["filing_ms"] = sum.filing / n;
  state.counters["insertion_ms"] = sum.insertion / n;
  state.counters["toField_ms"] = sum.insertionToField / n;
  state.counters["ours_ms"] = (sum.releaseToStop + sum.stopToEngine + sum.rulesAndFiling - sum.filing) / n;
  state.counters["total_ms"] = sum.total / n;
  state.counters["bare_ms"] = bareSum / n;
  state.counters["over_bare"] = sum.total / bareSum;
}
BENCHMARK(releaseToTextInField)->ArgNames({"seconds", "preview"})->Args({5, 1})->Args({5, 0})->UseManualTime()->Unit(
    benchmark::kMillisecond)->Iterations(benchIterations(4));
// A minute of speech plays in real time: a few iterations only.
BENCHMARK(releaseToTextInField)->ArgNames({"seconds", "preview"})->Args({60, 1})->Args({60, 0})->UseManualTime()->Unit(
    benchmark::kMillisecond)->Iterations(benchIterations(2));

// From the hotkey's press to the recorder's first captured buffer, with the rig's Qt text field in front
// (0) or the GTK editor mousepad with its accessibility on (1), whose tree answers slowly: the focus is
// captured beside the recording, never before it, so both take the same.
void pressToFirstCapturedBuffer(benchmark::State& state) {
  auto desktop = RigOnTheDesktop::start(state);
  if (!desktop) return;
  std::optional<GtkEditor> editor;
  if (state.range(0) == 1) {
    editor.emplace();
    if (!editor->isReady() || !editor->focus()) {
      state.SkipWithError("mousepad did not come up");
      return;
    }
  }
  double sum = 0;
  for (auto _ : state) {
    const auto ms = desktop->rig.pressToFirstBuffer();
    if (!ms) {
      state.SkipWithError("no audio was captured");
      break;
    }
    state.SetIterationTime(*ms / 1000.0);
    sum += *ms;
  }
  state.counters["press_to_buffer_ms"] = sum / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(pressToFirstCapturedBuffer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchIterations(5));

}  // namespace
