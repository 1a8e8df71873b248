#include "Murla/Features/Transcription/RecordingStartGate.h"

bool RecordingStartGate::beginStart() {
  std::lock_guard lock(mutex_);
  if (phase_ != Phase::pending) return false;
  phase_ = Phase::starting;
  return true;
}

void RecordingStartGate::finishStart() {
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::started;
  }
  changed_.notify_all();
}

bool RecordingStartGate::awaitStart(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::pending || phase_ == Phase::cancelled) {
    phase_ = Phase::cancelled;
    return false;
  }
  return changed_.wait(lock, stop, [this] { return phase_ == Phase::started; });
}
