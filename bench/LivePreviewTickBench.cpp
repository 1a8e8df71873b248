// One live-preview tick through the real path, as the recording grows: the recording service records
// from the PulseAudio server (scripts/test-stack.sh, or the desktop's own), and each tick takes the live
// samples and feeds them to a Parakeet Flash session, once the recording is 5 s, 30 s and 120 s long.
// Ticks wait for 350 ms of new audio, as the preview does. Each iteration measures two ticks, in
// alternating order, on their own sessions:
//   memory  liveSamples() (the samples the recorder keeps) and the feed; the iteration's time;
//   file    the recording's file read whole from disk, as the live samples once were, and the feed.
// Counters: memory_ms and file_ms (medians), file_over_memory. The goal is a flat memory tick: the 120 s
// tick within 1.5x of the 5 s tick. The microphone hears silence, so the Flash session never decodes and
// the ticks show our own cost, not the engine's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "Murla/Clients/Recording/WavSamples.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/FlashTestClient.h"
#include "TestSupport/TemporaryFolder.h"
#include "bench/BenchQuick.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t tickSamples = 5600;  // 350 ms

struct Rig {
  TemporaryFolder folder{"murla-tick-bench"};
  std::shared_ptr<RecordingClientLive> service;
  FlashTestClient memoryFlash;
  FlashTestClient fileFlash;
  std::string problem;

  Rig() {
    Logging::setMinimumLevel(LogLevel::error);
    RecordingClientLive::Configuration c;
    c.superFastModeEnabled = [] { return false; };
    c.temporaryFolder = [f = folder.path()]() -> std::expected<fs::path, std::string> { return f; };
    service = RecordingClientLive::make(std::move(c));
    if (!service->startRecording()) problem = "the recording did not start";
    memoryFlash->startFlashSession();
    fileFlash->startFlashSession();
  }
  ~Rig() {
    if (service) service->cleanup();
  }

  fs::path recordingFile() const {
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (entry.path().extension() == ".wav") return entry.path();
    return {};
  }
  std::size_t recorded() const { return service->liveSamples().value_or(SampleSnapshot{}).size(); }
  // Waits (for real: the audio arrives in real time) until the recording holds `count` samples.
  bool awaitRecorded(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(count / 16000 + 10);
    while (recorded() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

bool haveServer(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") || std::getenv("XDG_RUNTIME_DIR")) return true;
  state.SkipWithError("no PulseAudio server (start scripts/test-stack.sh and source its env)");
  return false;
}

Rig& rig() {
  static Rig instance;
  return instance;
}

// The median: on a busy machine one tick now and then waits for a core, which a mean would show as cost.
double median(std::vector<double> values) {
  std::ranges::nth_element(values, values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2));
  return values[values.size() / 2];
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void LiveTick(benchmark::State& state) {
  if (!haveServer(state)) return;
  auto& r = rig();
  if (!r.problem.empty()) return state.SkipWithError(r.problem.c_str());
  const std::size_t length = static_cast<std::size_t>(state.range(0)) * 16000;
  if (!r.awaitRecorded(length)) return state.SkipWithError("the recording stopped growing");
  const fs::path file = r.recordingFile();
  auto memoryTick = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto samples = r.service->liveSamples();
    if (samples) benchmark::DoNotOptimize(r.memoryFlash->feedParakeetFlash(*samples));
    return millisecondsSince(start);
  };
  auto fileTick = [&] {
    const auto start = std::chrono::steady_clock::now();
    auto samples = readWavSamples(file);
    if (samples) benchmark::DoNotOptimize(r.fileFlash->feedParakeetFlash(*samples));
    return millisecondsSince(start);
  };
  memoryTick();  // both sessions catch up with the recording before the measured ticks
  fileTick();
  std::vector<double> memoryTimes, fileTimes;
  bool memoryFirst = true;
  for (auto _ : state) {
    if (!r.awaitRecorded(r.recorded() + tickSamples)) return state.SkipWithError("the recording stopped growing");
    if (memoryFirst) {
      memoryTimes.push_back(memoryTick());
      fileTimes.push_back(fileTick());
    } else {
      fileTimes.push_back(fileTick());
      memoryTimes.push_back(memoryTick());
    }
    memoryFirst = !memoryFirst;
    state.SetIterationTime(memoryTimes.back() / 1000.0);
  }
  if (memoryTimes.empty()) return;
  state.counters["memory_ms"] = median(memoryTimes);
  state.counters["file_ms"] = median(fileTimes);
  state.counters["file_over_memory"] = median(fileTimes) / median(memoryTimes);
  state.counters["seconds_recorded"] = static_cast<double>(r.recorded()) / 16000.0;
}

}  // namespace

BENCHMARK(LiveTick)->ArgName("seconds")->Arg(5)->Arg(30)->Arg(120)->Iterations(benchIterations(15))->UseManualTime()->Unit(
    benchmark::kMillisecond);
