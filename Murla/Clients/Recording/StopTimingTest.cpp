/*
 * Checks the grace period against its default, its margin and both limits, and checks which values
 * a timing window accepts and how many it keeps.
 */
#include "Murla/Clients/Recording/StopTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(StopTiming, GracePeriodFollowsTheSlowestRecentBuffer) {
  struct Row {
    const char* name;
    double interval;
    double duration;
    double grace;
  };
  const Row rows[] = {
      {"nothing measured", 0, 0, 0.05},
      {"48 kHz microphone, 2048-frame buffers", 0.0427, 2048.0 / 48000.0, 0.0507},
      {"slow buffers are capped", 0.1, 0.02, 0.08},
      {"fast buffers are floored", 0.005, 0.004, 0.02},
  };
  for (const auto& row : rows) {
    TimingWindow intervals, durations;
    intervals.add(row.interval);
    durations.add(row.duration);
    const auto estimate = makeStopTimingEstimate(intervals, durations);
    EXPECT_NEAR(estimate.gracePeriod, row.grace, 0.0001) << row.name;
    // Also holds for the row of zeros: add rejects them, and the empty window answers 0.
    EXPECT_EQ(estimate.callbackInterval, row.interval) << row.name;
    EXPECT_EQ(estimate.bufferDuration, row.duration) << row.name;
  }
}

TEST(StopTiming, WindowKeepsTheLastEightUsableValues) {
  TimingWindow window;
  window.add(0);
  window.add(-1);
  window.add(std::numeric_limits<double>::infinity());
  window.add(std::nan(""));
  EXPECT_EQ(window.size(), 0u);
  window.add(0.9);  // pushed out by the ninth value
  // Adds 0.01 to 0.08. With 0.9 that makes nine values, so the oldest is dropped and the largest
  // becomes 0.08.
  for (int i = 1; i <= 8; ++i) window.add(i / 100.0);
  EXPECT_EQ(window.size(), 8u);
  EXPECT_DOUBLE_EQ(window.largest(), 0.08);
}
