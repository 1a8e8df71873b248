#pragma once
// How long a stop waits before it closes a capture-engine recording, so that audio still on its way
// reaches the file: derived from the cadence of the buffers the capture engine received lately.
#include <cstddef>
#include <deque>

struct StopTimingEstimate {
  double gracePeriod = 0.05;     // seconds to wait, 0.02 .. 0.08
  double callbackInterval = 0;   // seconds, the largest recent interval between two processed buffers
  double bufferDuration = 0;     // seconds, the largest recent duration of one input buffer
  bool operator==(const StopTimingEstimate&) const = default;
};

// The last 8 positive, finite values of a measurement.
class TimingWindow {
 public:
  static constexpr std::size_t capacity = 8;
  void add(double seconds);
  double largest() const;  // 0 when empty
  void clear() { values_.clear(); }
  std::size_t size() const { return values_.size(); }

 private:
  std::deque<double> values_;
};

// Largest recent value + 8 ms, or 50 ms when nothing was measured; clamped to 20 .. 80 ms.
StopTimingEstimate makeStopTimingEstimate(const TimingWindow& callbackIntervals, const TimingWindow& bufferDurations);
