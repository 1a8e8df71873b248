/*
 * Keeps the recording state from one event to the next and answers each event with at most one
 * output. process handles Escape first, then the wait after a broken chord, then an exact match of
 * the hotkey; what remains goes to handleNonMatchingEvent, which tells releases from
 * interruptions. interrupt is the shared exit for cancelled and cut-short holds. Intervals are
 * computed only from the times passed in.
 */
#include "MurlaCore/Logic/HotKeyProcessor.h"

#include <algorithm>
#include <cstdio>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
double secondsBetween(HotKeyProcessor::Date from, HotKeyProcessor::Date to) {
  return std::chrono::duration<double>(to - from).count();
}
}  // namespace

std::string HotKeyProcessor::State::description() const {
  switch (kind) {
    case Kind::idle: return "idle";
    case Kind::doubleTapLock: return "doubleTapLock";
    case Kind::pressAndHold: {
      char text[64];
      std::snprintf(text, sizeof text, "pressAndHold(startTime: %.3f)",
                    std::chrono::duration<double>(startTime.time_since_epoch()).count());
      return text;
    }
  }
  return "";
}

bool HotKeyProcessor::isTapOnlyMode() const { return useDoubleTapOnly && doubleTapLockEnabled && hotkey.key; }

// With minimumKeyTime 0.2 the result is 0.3; with 0.5 it is 0.5.
double HotKeyProcessor::minimumHold() const { return std::max(modifierOnlyMinimumHold, minimumKeyTime); }

bool HotKeyProcessor::chordMatches(const KeyEvent& event) const {
  return event.key == hotkey.key && event.modifiers.matches(hotkey.modifiers);
}

bool HotKeyProcessor::chordBroken(const KeyEvent& event) const {
  bool heldOutsideHotkey = !hotkey.modifiers.covers(event.modifiers);
  if (!hotkey.key) return event.key.has_value() || heldOutsideHotkey;
  return heldOutsideHotkey || (event.key && event.key != hotkey.key);
}

// A release names no key. For a hotkey with a key, a keyless event with Command still held
// therefore already ends Command-K; a modifier-only hotkey ends when one of its modifiers is
// missing.
bool HotKeyProcessor::isRelease(const KeyEvent& event) const {
  if (event.key) return false;
  if (!hotkey.key) return !event.modifiers.covers(hotkey.modifiers);
  return hotkey.modifiers.covers(event.modifiers);
}

// The dirty flag keeps keys still held from starting again, and clearing the tap time keeps this
// hold from counting as half of a double tap.
std::optional<HotKeyProcessor::Output> HotKeyProcessor::interrupt(Output output) {
  isDirty_ = true;
  state_ = State::idle();
  lastTapAt_.reset();
  return output;
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::process(const KeyEvent& event, Date now) {
  if (event.key == KeyboardKey::escape) {
    MurlaLog::hotKey().notice("ESC pressed while state=%s", state_.description());
    if (state_.kind != State::Kind::idle) return interrupt(Output::cancel);
  }
  if (isDirty_) {
    if (event.key || !event.modifiers.isEmpty()) return std::nullopt;
    // The all-up event goes on from here, so a hold that outlived a late key still gets its stop.
    isDirty_ = false;
  }

  if (chordMatches(event)) {
    switch (state_.kind) {
      case State::Kind::idle:
        if (isTapOnlyMode()) {
          // Holds the press time in this mode; the release decides.
          lastTapAt_ = now;
          return std::nullopt;
        }
        state_ = State::pressAndHold(now);
        return Output::startRecording;
      case State::Kind::pressAndHold:
        return std::nullopt;  // auto-repeat, or the same modifiers reported again
      case State::Kind::doubleTapLock:
        state_ = State::idle();
        lastTapAt_.reset();
        return Output::stopRecording;
    }
  }

  // Set even when recording goes on, which mutes later events until all keys are up.
  if (chordBroken(event)) isDirty_ = true;
  return handleNonMatchingEvent(event, now);
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::handleNonMatchingEvent(const KeyEvent& event, Date now) {
  bool allKeysUp = !event.key && event.modifiers.isEmpty();
  bool quickTap = lastTapAt_ && secondsBetween(*lastTapAt_, now) < doubleTapWindow;

  switch (state_.kind) {
    case State::Kind::pressAndHold: {
      if (isRelease(event)) {
        if (!doubleTapLockEnabled) {
          state_ = State::idle();
          lastTapAt_.reset();
          return Output::stopRecording;
        }
        // Measured release to release: 0.8 then 1.0 locks, 0.8 then 1.1 does not. The second press
        // already started recording, so nothing is returned.
        if (quickTap) {
          state_ = State::doubleTapLock();
          return std::nullopt;
        }
        state_ = State::idle();
        lastTapAt_ = now;
        return Output::stopRecording;
      }
      double held = secondsBetween(state_.startTime, now);
      if (!hotkey.key) return held < minimumHold() ? interrupt(Output::discard) : std::nullopt;
      // With minimumKeyTime 0.2, another key at 0.1 discards, at 0.5 stops, at 1.2 lets recording
      // go on.
      if (held < keyHotkeyInterruptWindow)
        return interrupt(held < minimumKeyTime ? Output::discard : Output::stopRecording);
      return std::nullopt;
    }
    case State::Kind::idle:
      if (allKeysUp && isTapOnlyMode()) {
        if (quickTap) {
          state_ = State::doubleTapLock();
          return Output::startRecording;
        }
        lastTapAt_.reset();
      }
      return std::nullopt;
    case State::Kind::doubleTapLock:
      if (allKeysUp && isTapOnlyMode()) {
        state_ = State::idle();
        lastTapAt_.reset();
        return Output::stopRecording;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<HotKeyProcessor::Output> HotKeyProcessor::processMouseClick(Date now) {
  if (hotkey.key || state_.kind != State::Kind::pressAndHold) return std::nullopt;
  if (secondsBetween(state_.startTime, now) < minimumHold()) return interrupt(Output::discard);
  return std::nullopt;
}
