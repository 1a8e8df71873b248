/*
 * Publishes the fallback recorder's level through ticks that repost themselves and end once their
 * number differs from loop_ or recording has stopped.
 */
#include "Murla/Clients/Recording/FallbackMeterLoop.h"

#include <chrono>

void FallbackMeterLoop::start() {
  loop_ = ++nextLoop_;
  tick(loop_);
}

void FallbackMeterLoop::tick(std::uint64_t loop) {
  AudioRecorder* recorder = recorder_();
  if (loop != loop_ || !recorder || !recorder->isRecording()) return;
  const auto level = recorder->currentLevel();
  levels_.publish(Meter{level.rms, level.peak});
  executor_.postAfter(std::chrono::milliseconds(100), [this, loop] { tick(loop); });
}
