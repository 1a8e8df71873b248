#pragma once
// Tests: records what the test sink plays (its monitor, 44.1 kHz mono) and tracks the loudest sample and
// how long it was audible since the last reset. The test executable links libpulse-simple.
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

class SinkMonitor {
 public:
  SinkMonitor() {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 1};
    pa_buffer_attr attributes{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                              static_cast<uint32_t>(-1), 441 * 4};
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Murla test", PA_STREAM_RECORD, "murla_test_sink.monitor", "monitor", &spec,
                            nullptr, &attributes, &error);
    if (stream_) reader_ = std::thread([this] { read(); });
  }
  ~SinkMonitor() {
    running_ = false;
    if (reader_.joinable()) reader_.join();
    if (stream_) pa_simple_free(stream_);
  }
  SinkMonitor(const SinkMonitor&) = delete;
  SinkMonitor& operator=(const SinkMonitor&) = delete;
  bool ok() const { return stream_ != nullptr; }

  // Waits until `seconds` of audio more have been read, then answers the loudest sample read meanwhile.
  float peakOver(double seconds) { return listen(seconds).peak; }

  struct Heard {
    float peak = 0;
    double audibleSeconds = 0;  // how long the level was above 0.01
  };
  Heard listen(double seconds) {
    std::unique_lock lock(mutex_);
    peak_ = 0;
    audibleFrames_ = 0;
    auto target = frames_ + static_cast<long>(seconds * 44100);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return frames_ >= target; });
    return {peak_, audibleFrames_ / 44100.0};
  }

 private:
  void read() {
    float chunk[441];
    while (running_) {
      int error = 0;
      if (pa_simple_read(stream_, chunk, sizeof chunk, &error) < 0) break;
      std::lock_guard lock(mutex_);
      for (float s : chunk) {
        peak_ = std::max(peak_, std::fabs(s));
        if (std::fabs(s) > 0.01f) ++audibleFrames_;
      }
      frames_ += 441;
      changed_.notify_all();
    }
  }

  pa_simple* stream_ = nullptr;
  std::thread reader_;
  std::atomic<bool> running_ = true;
  std::mutex mutex_;
  std::condition_variable changed_;
  long frames_ = 0;
  long audibleFrames_ = 0;
  float peak_ = 0;
};
