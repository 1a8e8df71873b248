// One settings edit as the settings window makes it, from the store's send to the settings file written:
// fields send one action per keystroke, so this is the cost of typing into a field. Measured with the
// default word rules and with 500 remappings (a long list makes every write encode more).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/TemporaryHome.h"

namespace {

void settingsEditToFile(benchmark::State& state) {
  TemporaryHome home;  // the settings file goes into a home of its own
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  if (const auto extra = state.range(0); extra > 0) {
    settings.withLock([&](MurlaSettings& s) {
      for (std::int64_t i = 0; i < extra; ++i)
        s.wordRemappings.push_back(WordRemapping{Uuid::random(), true, "spoken " + std::to_string(i), "written"});
    });
  }
  ManualExecutor main;
  Store<SettingsFeature::State, SettingsFeature::Action> store(SettingsFeature::State{}, &SettingsFeature::reduce, main);
  std::string prompt;
  for (auto _ : state) {
    prompt += 'a';
    store.send(SettingsFeature::setRefineSystemPrompt{prompt});
  }
  state.counters["remappings"] = static_cast<double>(settings.get().wordRemappings.size());
}
BENCHMARK(settingsEditToFile)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
