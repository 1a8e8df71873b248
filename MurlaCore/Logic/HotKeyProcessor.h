#pragma once
// Turns the keyboard events and mouse clicks of the key-event monitor into the decisions of one
// dictation: start recording, stop recording, cancel (Escape) and discard (an early interruption).
//
// Modes: press-and-hold (holding the hotkey records, releasing stops); a double tap locks the recording
// hands-free until the hotkey is pressed again; tap-only mode (hotkeys with a key) starts a locked
// recording on a quick tap. Modifier-only hotkeys are guarded against typing: a hold interrupted early by
// another key or a click is discarded, and after a broken chord everything is ignored until the keyboard
// is released.
//
// A plain value without a clock of its own: every call takes the time of the event. The owner writes the
// four configuration fields before each event (a change takes effect at the next event) and calls it from
// one thread at a time. Each call does a few comparisons and at most one log line.
#include <chrono>
#include <optional>
#include <string>

#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Keys/KeyEvent.h"

class HotKeyProcessor {
 public:
  using Date = std::chrono::system_clock::time_point;

  // Longest interval that counts as a double tap, in seconds.
  static constexpr double doubleTapWindow = 0.3;
  // Floor of the minimum hold of a modifier-only hotkey, in seconds.
  static constexpr double modifierOnlyMinimumHold = 0.3;
  // For a hotkey with a key: how long after the start of a hold another key still ends it, in seconds.
  static constexpr double keyHotkeyInterruptWindow = 1.0;

  struct State {
    enum class Kind { pressAndHold, idle, doubleTapLock };
    Kind kind = Kind::idle;
    Date startTime{};  // when the recording started; meaningful for pressAndHold only

    static State idle() { return {}; }
    static State pressAndHold(Date startTime) { return {Kind::pressAndHold, startTime}; }
    static State doubleTapLock() { return {Kind::doubleTapLock, {}}; }

    // The case name; for pressAndHold with its start time ("pressAndHold(startTime: 1765877700.250)").
    std::string description() const;
    friend bool operator==(const State& a, const State& b) {
      return a.kind == b.kind && (a.kind != Kind::pressAndHold || a.startTime == b.startTime);
    }
  };

  enum class Output { startRecording, stopRecording, cancel, discard };

  HotKeyProcessor(HotKey hotkey, bool useDoubleTapOnly, bool doubleTapLockEnabled, double minimumKeyTime)
      : hotkey(std::move(hotkey)),
        useDoubleTapOnly(useDoubleTapOnly),
        doubleTapLockEnabled(doubleTapLockEnabled),
        minimumKeyTime(minimumKeyTime) {}

  HotKey hotkey;
  bool useDoubleTapOnly;
  bool doubleTapLockEnabled;
  double minimumKeyTime;  // seconds

  const State& state() const { return state_; }
  // Read-only views of the processor's own bookkeeping, for diagnostics and tests.
  const std::optional<Date>& lastTapAt() const { return lastTapAt_; }
  bool isDirty() const { return isDirty_; }

  // One keyboard event (key down, key up or modifier change), in the order they happened.
  std::optional<Output> process(const KeyEvent& event, Date now);
  // Any mouse-button press: discards a modifier-only hold younger than the minimum hold.
  std::optional<Output> processMouseClick(Date now);

 private:
  bool isTapOnlyMode() const;
  double minimumHold() const;
  bool chordMatches(const KeyEvent& event) const;
  bool chordBroken(const KeyEvent& event) const;
  bool isRelease(const KeyEvent& event) const;
  std::optional<Output> handleNonMatchingEvent(const KeyEvent& event, Date now);
  std::optional<Output> interrupt(Output output);

  State state_;
  std::optional<Date> lastTapAt_;
  bool isDirty_ = false;
};
