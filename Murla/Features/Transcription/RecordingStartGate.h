#pragma once
// Orders one dictation's recording start against whatever ends the dictation (the hotkey's release,
// Escape, a discard). The start and the ending run as separate effects on threads of their own, so an
// ending can reach the recorder first; without this, a release that beat the start would leave a
// recording running that nobody stops.
//
//   start effect:   beginStart() ─ start recording ─ finishStart()
//   ending effects: awaitStart() ─ stop recording
//
// An ending that comes before beginStart() cancels the start (it never begins); one that comes during
// the start waits for finishStart(). Thread-safe.
#include <condition_variable>
#include <mutex>
#include <stop_token>

class RecordingStartGate {
 public:
  // False when the dictation already ended: nothing may be started.
  bool beginStart();
  void finishStart();
  // Returns once no start is in progress: true when a start began (there may be a recording to stop),
  // false when it never will, or when stop was requested first (the start may still be going on).
  bool awaitStart(std::stop_token stop = {});

 private:
  enum class Phase { pending, starting, started, cancelled };
  std::mutex mutex_;
  std::condition_variable_any changed_;
  Phase phase_ = Phase::pending;
};
