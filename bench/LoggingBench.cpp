// Cost of a log call: disabled level (only the enabled test) and an enabled one into a discarding sink.
#include <benchmark/benchmark.h>

#include "MurlaCore/Logging/MurlaLog.h"

static void BM_DisabledLevel(benchmark::State& state) {
  Logging::setMinimumLevel(LogLevel::info);
  for (auto _ : state) MurlaLog::keyEvent().debug("Key event %d with %s", 42, std::string("text"));
}
BENCHMARK(BM_DisabledLevel);

static void BM_EnabledIntoSink(benchmark::State& state) {
  auto old = Logging::setSink([](const LogRecord& r) { benchmark::DoNotOptimize(r.message.data()); });
  for (auto _ : state) MurlaLog::recording().notice("Recording started on %s at %d Hz", std::string("mic"), 16000);
  Logging::setSink(std::move(old));
}
BENCHMARK(BM_EnabledIntoSink);
