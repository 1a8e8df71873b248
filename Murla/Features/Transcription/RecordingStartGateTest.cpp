/*
 * Drives the gate through different orders of start, ending and next start, with the calls that
 * may block run on std::async threads. The test thread then makes the releasing call,
 * finishStart(), finishStop() or a stop request, and reads the answer from the future. A waiter
 * that is never woken shows as a hang in get(), not as a failed expectation.
 */
#include "Murla/Features/Transcription/RecordingStartGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls without waiting: true while the call has not returned, whether it blocks in the gate or
// its thread has yet to get there.
bool stillWaiting(std::future<bool>& f) { return f.wait_for(0ms) == std::future_status::timeout; }

TEST(RecordingStartGate, AnEndingBeforeTheStartCancelsIt) {
  RecordingStartGate gate;
  EXPECT_FALSE(gate.claimStop()) << "nothing started, nothing to stop";
  // The first claim left the phase pending and only set the ended flag; this refusal moves it to
  // over, which the next claim meets.
  EXPECT_FALSE(gate.beginStart()) << "a start after the ending must not record";
  EXPECT_FALSE(gate.claimStop()) << "a second ending (Escape after the release) finds nothing either";
}

TEST(RecordingStartGate, AnEndingDuringTheStartWaitsForItAndIsTheOnlyOneToStop) {
  RecordingStartGate gate;
  ASSERT_TRUE(gate.beginStart());
  std::atomic<bool> finished = false;
  auto ending = std::async(std::launch::async, [&] {
    const bool claimed = gate.claimStop();
    return claimed && finished.load();
  });
  EXPECT_TRUE(stillWaiting(ending));
  // Raised before finishStart(), so a claim released by that call reads true.
  finished = true;
  gate.finishStart();
  EXPECT_TRUE(ending.get()) << "the ending saw the finished start";
  EXPECT_FALSE(gate.claimStop()) << "a second ending (a cancel after the release) has nothing to stop";
  EXPECT_FALSE(gate.beginStart()) << "a gate serves one start";
}

TEST(RecordingStartGate, AStoppedWaitGivesUp) {
  RecordingStartGate gate;
  ASSERT_TRUE(gate.beginStart());
  // finishStart() is never called here, so the phase stays starting and only a stop request can
  // end either wait.
  std::stop_source stop;
  auto ending = std::async(std::launch::async, [&] { return gate.claimStop(stop.get_token()); });
  stop.request_stop();
  EXPECT_FALSE(ending.get());
  std::stop_source stopNext;
  auto next = std::async(std::launch::async, [&] { return gate.takeOver(stopNext.get_token()); });
  stopNext.request_stop();
  EXPECT_FALSE(next.get());
}

// The next dictation's start waits until this one's recording is started or stopped, and stops it itself
// when no ending claimed it.
TEST(RecordingStartGate, TheNextStartTakesOverWhatNoEndingStops) {
  struct Case {
    const char* name;
    bool endingFirst;  // an ending claimed the recording first
    bool takesOver;
  } cases[] = {
      {"started, no ending", false, true},
      {"started, stopped by its ending", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStartGate gate;
    ASSERT_TRUE(gate.beginStart());
    // With an ending first, takeOver() meets stopping, and finishStop() turns that into over:
    // false. Otherwise it meets starting, and finishStart() lets it claim the stop: true.
    if (c.endingFirst) {
      gate.finishStart();
      ASSERT_TRUE(gate.claimStop());
    }
    auto next = std::async(std::launch::async, [&] { return gate.takeOver(); });
    EXPECT_TRUE(stillWaiting(next)) << "a start or a stop is still to come";
    if (c.endingFirst) {
      gate.finishStop();
    } else {
      gate.finishStart();
    }
    EXPECT_EQ(next.get(), c.takesOver);
    EXPECT_FALSE(gate.claimStop()) << "an ending coming later has nothing to stop";
    if (c.takesOver) gate.finishStop();
  }
  EXPECT_FALSE(RecordingStartGate::over()->takeOver()) << "before the first dictation nothing runs";
}

TEST(RecordingStartGate, AStartThatLostItsTurnDoesNotBegin) {
  RecordingStartGate gate;
  std::stop_source stop;
  auto next = std::async(std::launch::async, [&] { return gate.takeOver(stop.get_token()); });
  stop.request_stop();  // waits for nothing more: the start it waited for will not record
  EXPECT_FALSE(next.get());
  // get() above proves takeOver() has returned, so its ended flag is set and refuses this start
  // while the phase is still pending.
  EXPECT_FALSE(gate.beginStart());
}

}  // namespace
