// The dictation feature's own share of the time from hotkey release to inserted text: the store, the
// reducer, the effect threads, the hop back to the main thread, the default word rules and the delivery,
// with services that answer at once. Split into
//   stop        release → the recorder is asked to stop (reducer, decision, effect start)
//   transcribe  stop answered → the recogniser is asked (sleep release, stop sound)
//   deliver     recogniser answered → text handed to insertion (main-thread hop, word rules, delivery
//               effect, history off)
// The engines' and the services' own times come from the end-to-end test on real components.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/QuietDictationServices.h"
#include "TestSupport/TemporaryHome.h"

namespace {
using F = TranscriptionFeature;
using Time = std::chrono::steady_clock::time_point;

// A one-shot signal from a service call on an effect thread.
class Signal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }
  void waitAndReset() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return raised_; });
    raised_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

void releaseToInsertion(benchmark::State& state) {
  TemporaryHome home;
  SharedRegistry::Scope registry;
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) {
    s.hotkey = HotKey{KeyboardKey::f5, {}};  // a hotkey with a key: every recording is transcribed
    s.liveTranscriptPreview = false;
    s.showTranscriptPreviewPanel = false;
    s.saveTranscriptionHistory = false;
    s.preventSystemSleep = false;
  });

  Signal started, pasted;
  Time stopAsked, transcribeAsked, transcribed, pasteAsked;
  Dependencies deps;
  deps.set(Clock::live());
  setQuietDictationServices(deps);
  PasteboardClient pasteboard;
  pasteboard.captureFocusTarget = [] {};
  pasteboard.paste = [&](const std::string&) {
    pasteAsked = std::chrono::steady_clock::now();
    pasted.raise();
    return true;
  };
  deps.set(pasteboard);
  RecordingClient recording;
  recording.startRecording = [&]() -> std::expected<void, RecordingError> {
    started.raise();
    return {};
  };
  recording.stopRecording = [&]() -> std::expected<std::filesystem::path, RecordingError> {
    stopAsked = std::chrono::steady_clock::now();
    return home.home() / "no-such-recording.wav";  // never created: the history is off
  };
  deps.set(recording);
  TranscriptionClient transcription;
  transcription.transcribe = [&](const std::filesystem::path&, const std::string&, const DecodingOptions&,
                                 TranscriptionClient::ProgressHandler,
                                 std::stop_token) -> std::expected<std::string, TranscriptionError> {
    transcribeAsked = std::chrono::steady_clock::now();
    std::string text = "so we should meet on Monday comma and then review the budget period new line questions";
    transcribed = std::chrono::steady_clock::now();
    return text;
  };
  deps.set(transcription);

  ManualExecutor main;
  Store<F::State, F::Action> store(F::State{}, &F::reduce, main, deps);
  double stopUs = 0, transcribeUs = 0, deliverUs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    store.send(F::startRecording{});
    started.waitAndReset();
    state.ResumeTiming();

    const auto released = std::chrono::steady_clock::now();
    store.send(F::hotKeyReleased{});
    main.runOneWaiting(std::chrono::seconds(10));  // the transcription's result
    pasted.waitAndReset();

    using us = std::chrono::duration<double, std::micro>;
    stopUs += us(stopAsked - released).count();
    transcribeUs += us(transcribeAsked - stopAsked).count();
    deliverUs += us(pasteAsked - transcribed).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["stop_us"] = stopUs / n;
  state.counters["transcribe_us"] = transcribeUs / n;
  state.counters["deliver_us"] = deliverUs / n;
}
BENCHMARK(releaseToInsertion)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
