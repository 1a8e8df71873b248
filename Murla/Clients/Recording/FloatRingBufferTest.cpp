/*
 * Checks the ring with numbered samples: each value is the sample's position in the stream, so an
 * expected range shows directly which samples survived and in what order.
 */
#include "Murla/Clients/Recording/FloatRingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

std::vector<float> counting(std::size_t count, float from = 0) {
  std::vector<float> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

}  // namespace

TEST(FloatRingBuffer, SnapshotOfAPartlyFilledRingIsEverythingItHolds) {
  FloatRingBuffer ring;
  ring.append(counting(3200));
  const auto snapshot = ring.snapshot(7200);
  ASSERT_EQ(snapshot.size(), 3200u);
  EXPECT_EQ(snapshot.front(), 0.0f);
  EXPECT_EQ(snapshot.back(), 3199.0f);
  EXPECT_EQ(ring.validSampleCount(), 3200u) << "a snapshot does not consume the ring";
}

TEST(FloatRingBuffer, SnapshotOfAWrappedRingRunsOldestFirstAcrossTheEnd) {
  FloatRingBuffer ring;
  // 19,200 samples in buffers of 2,000 and a remainder: the ring is full and its write index is 3,200.
  auto all = counting(19200);
  for (std::size_t at = 0; at < all.size(); at += 2000)
    ring.append(std::span(all).subspan(at, std::min<std::size_t>(2000, all.size() - at)));
  // The eighth buffer fills the ring exactly, so the ninth starts at slot 0; the tenth brings only
  // 1,200 samples, and 2,000 + 1,200 = 3,200.
  EXPECT_EQ(ring.writeIndex(), 3200u);
  EXPECT_EQ(ring.validSampleCount(), 16000u);
  const auto snapshot = ring.snapshot(7200);
  ASSERT_EQ(snapshot.size(), 7200u);
  // Slots 12,000 .. 15,999 then 0 .. 3,199: the last 7,200 samples appended, in order.
  EXPECT_EQ(snapshot, counting(7200, 12000));
}

TEST(FloatRingBuffer, OneAppendLargerThanTheRingKeepsItsLastSecond) {
  FloatRingBuffer ring(100);
  ring.append(counting(250));
  // Samples 0 to 149 are skipped. The remaining 100 start at slot 50, wrap round the end and leave
  // the index at 50 again.
  EXPECT_EQ(ring.snapshot(100), counting(100, 150));
  EXPECT_EQ(ring.writeIndex(), 50u);
}

TEST(FloatRingBuffer, ClearForgetsTheSamplesAndEmptyAppendsChangeNothing) {
  FloatRingBuffer ring;
  ring.append(counting(500));
  ring.append({});
  EXPECT_EQ(ring.validSampleCount(), 500u);
  ring.clear();
  EXPECT_TRUE(ring.snapshot(7200).empty());
  // Writing restarts at slot 0, and only these three samples count although ten are asked for.
  ring.append(counting(3, 7));
  EXPECT_EQ(ring.snapshot(10), counting(3, 7));
}
