#include "MurlaCore/Audio/LiveSampleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Sample i of the test signal is i itself: a snapshot is right when every sample equals its index.
std::vector<float> ramp(std::size_t from, std::size_t count) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), static_cast<float>(from));
  return samples;
}

std::size_t firstWrongIndex(const SampleSnapshot& snapshot) {
  for (std::size_t i = 0; i < snapshot.size(); ++i)
    if (snapshot[i] != static_cast<float>(i)) return i;
  return snapshot.size();
}

TEST(LiveSampleBufferTest, SnapshotsKeepTheirSamplesWhileTheBufferGrowsPastItsBlock) {
  LiveSampleBuffer buffer(4);
  EXPECT_TRUE(buffer.snapshot().empty());
  buffer.append(ramp(0, 3));
  const SampleSnapshot early = buffer.snapshot();
  buffer.append(ramp(3, 2));   // one past the first block
  buffer.append(ramp(5, 20));  // more than twice the second
  buffer.append({});
  EXPECT_EQ(early, SampleSnapshot(ramp(0, 3))) << "the first block's samples, unchanged after the moves";
  EXPECT_EQ(buffer.snapshot(), SampleSnapshot(ramp(0, 25)));
  EXPECT_EQ(buffer.size(), 25u);
}

TEST(LiveSampleBufferTest, ReadersOnOtherThreadsAlwaysSeeAPrefixOfWhatWasAppended) {
  constexpr std::size_t total = 200'000;
  LiveSampleBuffer buffer(1000);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<std::size_t> wrongSnapshots{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      std::size_t last = 0;
      while (!done.load()) {
        const SampleSnapshot snapshot = buffer.snapshot();
        if (snapshot.size() < last || firstWrongIndex(snapshot) != snapshot.size()) ++wrongSnapshots;
        last = snapshot.size();
      }
    });
  // Odd block sizes, as a resampler hands them over, so appends straddle every move.
  for (std::size_t at = 0, step = 1; at < total; step = step % 997 + 331) {
    const std::size_t n = std::min(step, total - at);
    buffer.append(ramp(at, n));
    at += n;
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrongSnapshots.load(), 0u);
  const SampleSnapshot all = buffer.snapshot();
  ASSERT_EQ(all.size(), total);
  EXPECT_EQ(firstWrongIndex(all), total);
}

}  // namespace
