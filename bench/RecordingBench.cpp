// The recording service on the running PulseAudio server (scripts/test-stack.sh, or the desktop's own):
//  - StartToFirstFrame: from the start request to the first buffer captured for the recording (the first
//    level the service reports), in standard mode (the capture stream is opened at the start, the
//    default) and in keep-warm mode (it already runs); keep-warm also reports the pre-roll that is in the
//    file when the start returns. Each iteration also measures the reference, a plain libpulse client
//    asking for the same buffer size (2,048 frames in the source's own format): in standard mode from its
//    first call until its first data, in keep-warm mode the wait of its already running stream for its
//    next data. "ratio" is the median of ours over the median of the reference, pairs interleaved.
//  - IdleKeepWarmCpu: the process's CPU use while the keep-warm engine runs between recordings.
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "bench/BenchQuick.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t framesPerBuffer = 2048;  // what the capture stream asks the server for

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

double milliseconds(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The reference: a plain client of libpulse's threaded main loop with one record stream on the default
// source, as any PulseAudio program writes it. Only what a client needs to get data: no source query of
// its own at each start (the format is looked up once, beforehand), no conversion, no file.
class PlainPulseClient {
 public:
  // The default source's own format as 32-bit float, or nothing without a server.
  static std::optional<pa_sample_spec> defaultSourceFormat() {
    PlainPulseClient client;
    if (!client.connect()) return std::nullopt;
    std::optional<pa_sample_spec> spec;
    bool done = false;
    struct Query {
      std::optional<pa_sample_spec>* spec;
      bool* done;
      pa_threaded_mainloop* loop;
    } query{&spec, &done, client.loop_};
    pa_operation* op = pa_context_get_source_info_by_name(
        client.context_, "@DEFAULT_SOURCE@",
        [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
          auto* q = static_cast<Query*>(userdata);
          if (info) *q->spec = pa_sample_spec{PA_SAMPLE_FLOAT32NE, info->sample_spec.rate, info->sample_spec.channels};
          if (eol) {
            *q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
          }
        },
        &query);
    if (op) {
      while (!done) pa_threaded_mainloop_wait(client.loop_);
      pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(client.loop_);
    return spec;
  }

  ~PlainPulseClient() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  // Connects and starts the stream; answers once the server accepted it. Data then arrives on the loop's
  // thread; firstDataAt() tells when the first block came after markRequest() (or after the start).
  bool start(const pa_sample_spec& spec) {
    if (!connect()) return false;
    stream_ = pa_stream_new(context_, "Reference", &spec, nullptr);
    pa_stream_set_state_callback(stream_, [](pa_stream*, void* self) { static_cast<PlainPulseClient*>(self)->signal(); }, this);
    pa_stream_set_read_callback(stream_, [](pa_stream* s, size_t, void* self) { static_cast<PlainPulseClient*>(self)->read(s); }, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.fragsize = framesPerBuffer * static_cast<std::uint32_t>(pa_frame_size(&spec));
    bool ready = pa_stream_connect_record(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) == 0;
    while (ready) {
      const auto s = pa_stream_get_state(stream_);
      if (s == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(s)) ready = false;
      else pa_threaded_mainloop_wait(loop_);
    }
    pa_threaded_mainloop_unlock(loop_);
    return ready;
  }

  // From now on, wait for the next data.
  void markRequest() {
    std::lock_guard lock(mutex_);
    firstDataAt_.reset();
  }
  std::optional<SteadyClock::time_point> firstDataAt() {
    std::lock_guard lock(mutex_);
    return firstDataAt_;
  }

 private:
  // Leaves the loop locked on success.
  bool connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) return false;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Reference");
    pa_context_set_state_callback(context_, [](pa_context*, void* self) { static_cast<PlainPulseClient*>(self)->signal(); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return false;
    }
    for (;;) {
      const auto s = pa_context_get_state(context_);
      if (s == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(s)) {
        pa_threaded_mainloop_unlock(loop_);
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }
  void read(pa_stream* s) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      if (data) {
        std::lock_guard lock(mutex_);
        if (!firstDataAt_) firstDataAt_ = SteadyClock::now();
      }
      pa_stream_drop(s);
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::mutex mutex_;
  std::optional<SteadyClock::time_point> firstDataAt_;
};

// Waits (up to 5 s) for a time point that another thread fills in.
template <class Read>
std::optional<SteadyClock::time_point> await(Read read) {
  const auto deadline = SteadyClock::now() + 5s;
  std::optional<SteadyClock::time_point> at;
  while (!(at = read()) && SteadyClock::now() < deadline) std::this_thread::sleep_for(200us);
  return at;
}

// The first level of each recording: the service reports one for every buffer it captures for it.
class FirstLevel {
 public:
  explicit FirstLevel(RecordingClientLive& service)
      : subscription_(service.observeAudioLevel([this](const Meter&) {
          std::lock_guard lock(mutex_);
          if (!at_) at_ = SteadyClock::now();
        })) {}
  void reset() {
    std::lock_guard lock(mutex_);
    at_.reset();
  }
  std::optional<SteadyClock::time_point> at() {
    std::lock_guard lock(mutex_);
    return at_;
  }

 private:
  std::mutex mutex_;
  std::optional<SteadyClock::time_point> at_;
  Subscription subscription_;
};

void StartToFirstFrame(benchmark::State& state) {
  if (!haveServer(state)) return;
  const bool keepWarm = state.range(0) == 1;
  const auto format = PlainPulseClient::defaultSourceFormat();
  if (!format) {
    state.SkipWithError("the sound server did not answer");
    return;
  }
  auto service = makeService(keepWarm);
  FirstLevel firstLevel(*service);
  service->warmUpRecorder();
  std::optional<PlainPulseClient> running;  // keep-warm's reference streams all along
  if (keepWarm) {
    running.emplace();
    if (!running->start(*format)) {
      state.SkipWithError("the reference stream did not start");
      return;
    }
    std::this_thread::sleep_for(1s);  // a full ring, as between two dictations
  }
  std::size_t preRoll = 0;
  std::vector<double> ours, reference;
  for (auto _ : state) {
    firstLevel.reset();
    const auto requested = SteadyClock::now();
    if (!service->startRecording()) {
      state.SkipWithError("the recording did not start");
      break;
    }
    if (keepWarm) preRoll = service->liveSamples().value_or(std::vector<float>{}).size();
    const auto first = await([&] { return firstLevel.at(); });
    if (auto file = service->stopRecording(); file) std::filesystem::remove(*file);
    if (!first) {
      state.SkipWithError("no buffer was captured");
      break;
    }
    ours.push_back(milliseconds(*first - requested));
    state.SetIterationTime(std::chrono::duration<double>(*first - requested).count());

    std::optional<SteadyClock::time_point> referenceFirst;
    SteadyClock::time_point referenceRequested;
    if (keepWarm) {
      running->markRequest();
      referenceRequested = SteadyClock::now();
      referenceFirst = await([&] { return running->firstDataAt(); });
    } else {
      referenceRequested = SteadyClock::now();
      PlainPulseClient plain;
      if (plain.start(*format)) referenceFirst = await([&] { return plain.firstDataAt(); });
    }
    if (!referenceFirst) {
      state.SkipWithError("the reference client captured nothing");
      break;
    }
    reference.push_back(milliseconds(*referenceFirst - referenceRequested));
    if (keepWarm) std::this_thread::sleep_for(800ms);  // let the ring refill past the pre-roll
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["reference_ms"] = median(reference);
  state.counters["ratio"] = median(reference) > 0 ? median(ours) / median(reference) : 0;
  if (keepWarm) state.counters["preRollSamplesAtStart"] = static_cast<double>(preRoll);
  service->cleanup();
}
BENCHMARK(StartToFirstFrame)->ArgName("keepWarm")->Arg(0)->Arg(1)->UseManualTime()->Iterations(benchIterations(15))->Unit(benchmark::kMillisecond);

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
BENCHMARK(IdleKeepWarmCpu)->ArgName("ms")->Arg(3000)->Iterations(benchIterations(1))->Unit(benchmark::kMillisecond);

}  // namespace
