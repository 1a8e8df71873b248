// The recording service on the running PulseAudio server (scripts/test-stack.sh, or the desktop's own):
//  - StartToFirstFrame: from the start request to the first buffer captured for the recording, in standard
//    mode (the capture stream is opened at the start) and in keep-warm mode (it already runs); keep-warm
//    also reports the pre-roll that is in the file when the start returns.
//  - IdleKeepWarmCpu: the process's CPU use while the keep-warm engine runs between recordings.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

using namespace std::chrono_literals;

std::shared_ptr<RecordingClientLive> makeService(bool superFast) {
  Logging::setMinimumLevel(LogLevel::error);  // keep the report readable
  RecordingClientLive::Configuration c;
  c.superFastModeEnabled = [superFast] { return superFast; };
  return RecordingClientLive::make(std::move(c));
}

bool haveServer(benchmark::State& state) {
  if (std::getenv("PULSE_SERVER") || std::getenv("XDG_RUNTIME_DIR")) return true;
  state.SkipWithError("no PulseAudio server (start scripts/test-stack.sh and source its env)");
  return false;
}

// One recording; answers its start-to-first-buffer time, or nothing when it failed.
std::optional<std::chrono::nanoseconds> measureOneStart(RecordingClientLive& service, std::size_t* preRoll) {
  if (!service.startRecording()) return std::nullopt;
  if (preRoll) *preRoll = service.liveSamples().value_or(std::vector<float>{}).size();
  std::optional<std::chrono::nanoseconds> latency;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!(latency = service.firstCapturedBufferLatency()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  if (auto file = service.stopRecording(); file) std::filesystem::remove(*file);
  return latency;
}

void StartToFirstFrame(benchmark::State& state) {
  if (!haveServer(state)) return;
  const bool keepWarm = state.range(0) == 1;
  auto service = makeService(keepWarm);
  service->warmUpRecorder();
  if (keepWarm) std::this_thread::sleep_for(1s);  // a full ring, as between two dictations
  std::size_t preRoll = 0;
  for (auto _ : state) {
    auto latency = measureOneStart(*service, &preRoll);
    if (!latency) {
      state.SkipWithError("the recording did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*latency).count());
    if (keepWarm) std::this_thread::sleep_for(800ms);  // let the ring refill past the pre-roll
  }
  state.counters["preRollSamplesAtStart"] = static_cast<double>(preRoll);
  service->cleanup();
}
BENCHMARK(StartToFirstFrame)->ArgName("keepWarm")->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void IdleKeepWarmCpu(benchmark::State& state) {
  if (!haveServer(state)) return;
  auto service = makeService(true);
  service->warmUpRecorder();
  if (!service->isCaptureEngineRunning()) {
    state.SkipWithError("the capture engine did not start");
    return;
  }
  std::this_thread::sleep_for(500ms);
  double cpuPercent = 0;
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    cpuPercent = 100.0 * cpu / wall;
  }
  state.counters["cpuPercentOfOneCore"] = cpuPercent;
  service->cleanup();
}
BENCHMARK(IdleKeepWarmCpu)->ArgName("ms")->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
