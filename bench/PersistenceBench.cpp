// The cost of keeping the settings and the history on disk: every change of either shared value encodes the
// whole record and replaces its file atomically (write, flush to disk, rename, flush the folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "TestSupport/TemporaryFolder.h"

namespace {

// Builds a history whose entries differ only in id, time and the number in the file path, so the
// encoded size grows almost in proportion to `entries`. A count of zero gives an empty history.
TranscriptionHistory historyOf(std::int64_t entries) {
  TranscriptionHistory history;
  for (std::int64_t i = 0; i < entries; ++i)
    history.history.push_back(Transcript{Uuid::random(), std::chrono::system_clock::now(),
                                         "So we should probably meet on Monday, and then review the budget.",
                                         "/home/user/.local/share/com.quarlen.murla/Recordings/1765307200." +
                                             std::to_string(i) + ".wav",
                                         4.25, "org.kde.kate", "Kate"});
  return history;
}

void settingsEncode(benchmark::State& state) {
  const MurlaSettings settings;
  // Building the JSON value is timed together with turning it into text, since a save needs both.
  for (auto _ : state) benchmark::DoNotOptimize(JSONCoding::serialize(settings.toJSON()));
}
BENCHMARK(settingsEncode)->Unit(benchmark::kMicrosecond);

void settingsDecode(benchmark::State& state) {
  // Encoded once before the loop, so only parsing and rebuilding the settings are timed. The text
  // comes from our own encoder, which is why the parse result is unwrapped without a check.
  const std::string text = JSONCoding::serialize(MurlaSettings().toJSON());
  for (auto _ : state) benchmark::DoNotOptimize(MurlaSettings::fromJSON(JSONCoding::parse(text).value()));
  // Reports throughput next to the time: 100 iterations over a text of 2,000 bytes count as
  // 200,000 bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(settingsDecode)->Unit(benchmark::kMicrosecond);

void historyEncode(benchmark::State& state) {
  const auto history = historyOf(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(JSONCoding::serialize(history.toJSON()));
}
// Each argument is a number of entries, read through `range(0)`; the tenfold steps show whether
// the time grows in line with the length.
BENCHMARK(historyEncode)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void historyDecode(benchmark::State& state) {
  const std::string text = JSONCoding::serialize(historyOf(state.range(0)).toJSON());
  for (auto _ : state) benchmark::DoNotOptimize(TranscriptionHistory::fromJSON(JSONCoding::parse(text).value()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(historyDecode)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One change of the history as the shared value saves it: encode and replace the file.
void historySave(benchmark::State& state) {
  // Made outside the loop, so creating the folder is not timed and every save after the first
  // replaces an existing file.
  const TemporaryFolder folder("murla-bench");
  const auto history = historyOf(state.range(0));
  for (auto _ : state) {
    // The encoding is inside the timed call; subtracting `historyEncode` at the same length leaves
    // roughly the cost of the file write.
    auto written = Storage::writeFileAtomically(folder / "transcription_history.json",
                                                JSONCoding::serialize(history.toJSON()));
    if (!written) state.SkipWithError(written.error().message().c_str());
  }
}
BENCHMARK(historySave)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
