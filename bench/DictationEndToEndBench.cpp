// From hotkey release to text in another window's field, on the real services against the headless
// desktop (scripts/test-stack.sh): one dictation of synthesised speech per iteration, split into the
// stages of DictationRig::Dictation. "engine" is the recogniser's share; "ours" is everything the
// dictation itself adds between release and insertion (store, reducer, effects, word rules), without the
// recorder's stop, the recogniser, the filing and the insertion service.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Murla/Features/Transcription/EndToEnd/DictationRig.h"
#include "TestSupport/GtkEditor.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"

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

  // Nothing, with the benchmark marked skipped, without the test stack or when the rig does not run.
  static std::unique_ptr<RigOnTheDesktop> start(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
      state.SkipWithError("needs the test stack (scripts/test-stack.sh)");
      return nullptr;
    }
    auto desktop = std::make_unique<RigOnTheDesktop>();
    if (!desktop->rig.problem().empty()) {
      state.SkipWithError(desktop->rig.problem().c_str());
      return nullptr;
    }
    return desktop;
  }
};

void releaseToTextInField(benchmark::State& state) {
  auto desktop = RigOnTheDesktop::start(state);
  if (!desktop) return;
  auto& rig = desktop->rig;
  const auto speech = desktop->home.home() / "speech.wav";
  if (!TestAudio::writeDictationSpeech(speech, "hello world this is a dictation test")) {
    state.SkipWithError("espeak-ng or sox failed");
    return;
  }
  DictationRig::Dictation sum;
  for (auto _ : state) {
    state.PauseTiming();  // the speech itself is not part of it; the rig measures from the release
    auto d = rig.dictate(speech);
    state.ResumeTiming();
    if (!d) {
      state.SkipWithError("no text reached the field");
      return;
    }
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
  state.counters["stop_ms"] = sum.stop / n;
  state.counters["engine_ms"] = sum.engine / n;
  state.counters["filing_ms"] = sum.filing / n;
  state.counters["insertion_ms"] = sum.insertion / n;
  state.counters["toField_ms"] = sum.insertionToField / n;
  state.counters["ours_ms"] = (sum.releaseToStop + sum.stopToEngine + sum.rulesAndFiling - sum.filing) / n;
  state.counters["total_ms"] = sum.total / n;
}
BENCHMARK(releaseToTextInField)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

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
BENCHMARK(pressToFirstCapturedBuffer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
