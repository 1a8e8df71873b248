#include "Murla/Features/Transcription/RecordingStartGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

TEST(RecordingStartGate, AnEndingBeforeTheStartCancelsIt) {
  RecordingStartGate gate;
  EXPECT_FALSE(gate.awaitStart()) << "nothing started, nothing to stop";
  EXPECT_FALSE(gate.beginStart()) << "a start after the ending must not record";
  EXPECT_FALSE(gate.awaitStart()) << "a second ending (Escape after the release) finds nothing either";
}

TEST(RecordingStartGate, AnEndingDuringTheStartWaitsForIt) {
  RecordingStartGate gate;
  ASSERT_TRUE(gate.beginStart());
  std::atomic<bool> finished = false;
  auto ending = std::async(std::launch::async, [&] {
    const bool started = gate.awaitStart();
    return started && finished.load();
  });
  EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  finished = true;
  gate.finishStart();
  EXPECT_TRUE(ending.get()) << "the ending saw the finished start";
  EXPECT_TRUE(gate.awaitStart());
  EXPECT_FALSE(gate.beginStart()) << "a gate serves one start";
}

TEST(RecordingStartGate, AStoppedWaitGivesUp) {
  RecordingStartGate gate;
  ASSERT_TRUE(gate.beginStart());
  std::stop_source stop;
  auto ending = std::async(std::launch::async, [&] { return gate.awaitStart(stop.get_token()); });
  stop.request_stop();
  EXPECT_FALSE(ending.get());
}

}  // namespace
