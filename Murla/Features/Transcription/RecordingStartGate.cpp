/*
 * Keeps one dictation's phase under a mutex and lets other threads wait for it to change. A start
 * moves it from pending through starting to started; a claimed stop adds stopping, then over. Only
 * changes that a waiter can be waiting for are notified, after the lock is released.
 */
#include "Murla/Features/Transcription/RecordingStartGate.h"

std::shared_ptr<RecordingStartGate> RecordingStartGate::over() {
  auto gate = std::make_shared<RecordingStartGate>();
  gate->phase_ = Phase::over;
  return gate;
}

bool RecordingStartGate::beginStart() {
  {
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::pending && !ended_) {
      phase_ = Phase::starting;
      return true;
    }
    // Also releases a takeOver() that found the gate pending and waits for this refusal.
    phase_ = Phase::over;
  }
  changed_.notify_all();
  return false;
}

void RecordingStartGate::finishStart() {
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::started;
  }
  changed_.notify_all();
}

bool RecordingStartGate::claimStop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::pending) {
    ended_ = true;
    return false;
  }
  if (!changed_.wait(lock, stop, [this] { return phase_ != Phase::starting; })) return false;
  if (phase_ != Phase::started) return false;
  phase_ = Phase::stopping;
  return true;
}

void RecordingStartGate::finishStop() {
  {
    std::lock_guard lock(mutex_);
    phase_ = Phase::over;
  }
  changed_.notify_all();
}

bool RecordingStartGate::takeOver(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  // Set before the wait, so a pending start stays refused even when stop cuts the wait short.
  ended_ = true;
  if (!changed_.wait(lock, stop, [this] { return phase_ == Phase::started || phase_ == Phase::over; })) return false;
  if (phase_ == Phase::over) return false;
  phase_ = Phase::stopping;
  return true;
}
