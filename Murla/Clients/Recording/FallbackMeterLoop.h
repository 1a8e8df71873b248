#pragma once
// The level of a fallback recording: the capture engine meters every buffer itself, but the fallback
// recorder only answers when asked, so while it records this loop asks it every 100 ms and publishes
// what it says. A loop ends when it is cancelled, when a newer loop starts, or when the recorder no
// longer records.
//
// Thread-safety: none; start and cancel are called on the recording service's executor, where the ticks
// run too. The executor must be destroyed before this loop (it drops the pending tick).
#include <cstdint>
#include <functional>

#include "Murla/Clients/Recording/LevelBroadcaster.h"
#include "Murla/Platform/AudioCapture/AudioRecorder.h"
#include "MurlaCore/Shared/SerialExecutor.h"

class FallbackMeterLoop {
 public:
  // `recorder` answers the fallback recorder of the moment (nullptr for none).
  FallbackMeterLoop(SerialExecutor& executor, LevelBroadcaster& levels, std::function<AudioRecorder*()> recorder)
      : executor_(executor), levels_(levels), recorder_(std::move(recorder)) {}

  void start();
  void cancel() { loop_ = 0; }

 private:
  void tick(std::uint64_t loop);

  SerialExecutor& executor_;
  LevelBroadcaster& levels_;
  std::function<AudioRecorder*()> recorder_;
  std::uint64_t loop_ = 0;  // the running loop's number, 0 for none
  std::uint64_t nextLoop_ = 0;
};
