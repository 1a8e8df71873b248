/*
 * Collects recent buffer timings and turns the largest of them into the wait before a recording is
 * closed.
 */
#include "Murla/Clients/Recording/StopTiming.h"

#include <algorithm>
#include <cmath>

void TimingWindow::add(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return;
  values_.push_back(seconds);
  while (values_.size() > capacity) values_.pop_front();
}

double TimingWindow::largest() const {
  return values_.empty() ? 0.0 : *std::max_element(values_.begin(), values_.end());
}

StopTimingEstimate makeStopTimingEstimate(const TimingWindow& callbackIntervals, const TimingWindow& bufferDurations) {
  StopTimingEstimate estimate;
  estimate.callbackInterval = callbackIntervals.largest();
  estimate.bufferDuration = bufferDurations.largest();
  const double m = std::max(estimate.callbackInterval, estimate.bufferDuration);
  // For 0.0427 s this gives 0.0507 s; for 0.1 s it gives 0.108 s, which the next line cuts to 0.08
  // s.
  const double g = m > 0 ? m + 0.008 : 0.05;
  estimate.gracePeriod = std::min(0.08, std::max(0.02, g));
  return estimate;
}
