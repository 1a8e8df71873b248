// Settings edits as the settings window makes them, with the settings bound to a real file in a fresh HOME:
// - settingsEditSend: one store send of a settings action, until the sending (GUI) thread is free again.
//   Fields send one action per keystroke, so this is what typing into a field costs the GUI thread.
//   Measured with the default word rules and with 500 remappings (a long list makes every write encode more).
// - keyEventSettingsWait: the key-event thread's read of the hotkey settings (as the hotkey handler does on
//   every key) while another thread keeps editing the settings, one edit after the other. Key events come
//   at random moments (0-2 ms apart, not timed), so the time is the mean wait of a key; "maxWait" the longest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/TemporaryHome.h"
#include "bench/BenchQuick.h"

namespace {

void addRemappings(Shared<MurlaSettings>& settings, std::int64_t count) {
  if (count <= 0) return;
  settings.withLock([&](MurlaSettings& s) {
    for (std::int64_t i = 0; i < count; ++i)
      s.wordRemappings.push_back(WordRemapping{Uuid::random(), true, "spoken " + std::to_string(i), "written"});
  });
}

void settingsEditSend(benchmark::State& state) {
  TemporaryHome home;  // the settings file goes into a home of its own
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  addRemappings(settings, state.range(0));
  ManualExecutor main;
  Store<SettingsFeature::State, SettingsFeature::Action> store(SettingsFeature::State{}, &SettingsFeature::reduce, main);
  std::string prompt;
  for (auto _ : state) {
    prompt += 'a';
    store.send(SettingsFeature::setRefineSystemPrompt{prompt});
  }
  state.counters["remappings"] = static_cast<double>(settings.get().wordRemappings.size());
}
BENCHMARK(settingsEditSend)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

void keyEventSettingsWait(benchmark::State& state) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  addRemappings(settings, state.range(0));
  std::atomic<bool> done{false};
  std::atomic<std::int64_t> edits{0};
  std::thread editor([&] {
    Shared<MurlaSettings> mine{settingsFileKey()};
    std::string prompt;
    while (!done.load()) {
      prompt += 'a';
      if (prompt.size() > 200) prompt = "a";
      mine.withLock([&](MurlaSettings& s) { s.refine.systemPrompt = prompt; });
      ++edits;
    }
  });
  while (edits.load() == 0) std::this_thread::yield();
  std::minstd_rand random(7);
  std::uniform_int_distribution<int> gapMicroseconds(0, 2000);
  double maxWait = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(gapMicroseconds(random)));
    const auto start = std::chrono::steady_clock::now();
    auto hotkey = settings.read([](const MurlaSettings& s) {
      return std::tuple(s.hotkey, s.doubleTapLockEnabled, s.useDoubleTapOnly, s.minimumKeyTime);
    });
    const double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(hotkey);
    state.SetIterationTime(wait);
    maxWait = std::max(maxWait, wait);
  }
  done = true;
  editor.join();
  state.counters["edits"] = static_cast<double>(edits.load());
  state.counters["maxWait_us"] = maxWait * 1e6;
}
BENCHMARK(keyEventSettingsWait)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(benchIterations(1000));

}  // namespace
