#pragma once
// Orders one dictation's recording start against whatever ends the dictation (the hotkey's release,
// Escape, a discard) and against the next dictation's start. The recorder runs one recording at a time,
// and the start and the endings run as separate effects on threads of their own, so an ending can reach
// the recorder first, and a new start can reach it while the last recording still runs; without this, a
// release that beat the start would leave a recording running that nobody stops, and a new start would
// replace a running recording whose file nobody removes.
//
//   start effect:        previous.takeOver() ─ (stop it) ─ beginStart() ─ start recording ─ finishStart()
//   ending effects:      claimStop() ─ stop recording ─ finishStop()
//
// Exactly one party stops a recording that started: the first ending that claims it, or else the next
// dictation's start. An ending that comes before beginStart() cancels the start (it never begins); one
// that comes during the start waits for finishStart(). The next start waits until this one's start and
// any stop of it are over, so its own recording never meets a stop meant for this one. Thread-safe.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

class RecordingStartGate {
 public:
  RecordingStartGate() = default;
  // A gate whose dictation is over: what the state holds before the first dictation.
  static std::shared_ptr<RecordingStartGate> over();

  // False when the dictation already ended, or a newer one took its place: nothing may be started.
  bool beginStart();
  void finishStart();
  // For an ending: true when the caller is the one to stop the recording (a start began and no one else
  // stops it); it then calls finishStop() once the recorder has stopped. False when there is nothing for it
  // to stop, or when stop was requested first (the start may still be going on).
  bool claimStop(std::stop_token stop = {});
  void finishStop();
  // For the next dictation's start: returns once this dictation's start and any stop of its recording are
  // over; true when its recording still runs with no one to stop it, which the caller then stops, calling
  // finishStop(). False when stop was requested first.
  bool takeOver(std::stop_token stop = {});

 private:
  enum class Phase { pending, starting, started, stopping, over };
  std::mutex mutex_;
  std::condition_variable_any changed_;
  Phase phase_ = Phase::pending;
  bool ended_ = false;  // ended or replaced before its start began
};
