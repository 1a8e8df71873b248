// One settings edit as the settings window makes it, from the store's send to the settings file written:
// fields send one action per keystroke, so this is the cost of typing into a field. Measured with the
// default word rules and with 500 remappings (a long list makes every write encode more).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/ManualExecutor.h"

namespace {

// A fresh HOME for the settings file, removed afterwards.
class BenchHome {
 public:
  BenchHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "murla-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~BenchHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

void settingsEditToFile(benchmark::State& state) {
  BenchHome home;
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
