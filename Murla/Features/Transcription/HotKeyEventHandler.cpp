/*
 * Runs each input event through one HotKeyProcessor and turns its output into an action to send
 * and a swallow decision. Each call first copies the shared settings into the processor, then
 * handles a click on the spot or passes a key event to handleKey(). There the review keys and an
 * idle Escape are dealt with before the processor sees the event. After a key event the gesture
 * flag is brought up to date, which is what a caller needs to ask swallowableKeys() for a new
 * list.
 */
#include "Murla/Features/Transcription/HotKeyEventHandler.h"

#include <algorithm>
#include <utility>

using F = TranscriptionFeature;

HotKeyEventHandler::HotKeyEventHandler(Send send, Clock clock) : send_(std::move(send)), clock_(std::move(clock)) {}

bool HotKeyEventHandler::operator()(const InputEvent& event) {
  // Returning before the processor runs keeps the keys being recorded from starting a gesture.
  if (isSettingHotKey_.get()) return false;

  settings_.read([&](const MurlaSettings& settings) {
    processor_.hotkey = settings.hotkey;
    processor_.doubleTapLockEnabled = settings.doubleTapLockEnabled;
    // Double-tap-only means nothing without the double-tap lock.
    processor_.useDoubleTapOnly = settings.doubleTapLockEnabled && settings.useDoubleTapOnly;
    processor_.minimumKeyTime = settings.minimumKeyTime;
  });
  const auto now = clock_.now();

  if (event.isMouseClick()) {
    // A click is never swallowed, even when it ends a recording.
    if (auto output = processor_.processMouseClick(now)) {
      if (*output == HotKeyProcessor::Output::cancel) send_(F::cancel{});
      else if (*output == HotKeyProcessor::Output::discard) send_(F::discard{});
    }
    return false;
  }
  const bool swallow = handleKey(*event.keyEvent(), now);
  const bool active = processor_.state().kind != HotKeyProcessor::State::Kind::idle;
  // exchange() stores the new value and yields the old one, so the callback runs only when the
  // flag flips, and an isGestureActive() call inside it sees the new value.
  if (gestureActive_.exchange(active) != active && onGestureChange_) onGestureChange_();
  return swallow;
}

std::vector<HotKey> HotKeyEventHandler::swallowableKeys(const HotKey& hotkey, bool gestureActive, bool reviewing) {
  std::vector<HotKey> keys;
  // The parts below can name the same combination twice: with a bare F5 as hotkey both Escape
  // entries are equal, and a review adds Escape again. The first one keeps its place.
  auto add = [&](HotKey key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  };
  if (hotkey.key) add(hotkey);
  if (gestureActive) {
    add(HotKey{KeyboardKey::escape, {}});
    // While a hotkey such as Command+K is held, Escape arrives with Command down, so that
    // combination needs its own entry.
    add(HotKey{KeyboardKey::escape, hotkey.modifiers});
  }
  if (reviewing) {
    add(HotKey{KeyboardKey::return_, {}});
    add(HotKey{KeyboardKey::escape, {}});
  }
  return keys;
}

bool HotKeyEventHandler::handleKey(const KeyEvent& event, Clock::Date now) {
  const bool plain = event.modifiers.isEmpty();
  if (plain && event.key && isReviewingTranscript_.get()) {
    if (*event.key == KeyboardKey::return_) {
      send_(F::reviewPaste{});
      return true;
    }
    if (*event.key == KeyboardKey::escape) {
      send_(F::reviewCancel{});
      return true;
    }
  }

  // Escape while nothing is held or locked cancels whatever runs (a transcription, say) and still reaches
  // the front application.
  if (plain && event.key == KeyboardKey::escape && processor_.state().kind == HotKeyProcessor::State::Kind::idle) {
    send_(F::cancel{});
    return false;
  }

  const auto output = processor_.process(event, now);
  if (!output) {
    // The hotkey's own chord (auto-repeats while it is held) never reaches the front application.
    return processor_.hotkey.isChordOf(event);
  }
  switch (*output) {
    case HotKeyProcessor::Output::startRecording:
      // The state is read after process() has changed it: a start that ended in the lock has no
      // held key to wait for, so it is sent as startRecording instead of hotKeyPressed.
      if (processor_.state().kind == HotKeyProcessor::State::Kind::doubleTapLock) send_(F::startRecording{});
      else send_(F::hotKeyPressed{});
      // In double-tap-only mode the start can come from a key's release, an event without a key,
      // which must still be swallowed. Otherwise a start made by modifiers alone passes.
      return processor_.useDoubleTapOnly || event.key.has_value();
    case HotKeyProcessor::Output::stopRecording:
      send_(F::hotKeyReleased{});
      return false;
    case HotKeyProcessor::Output::cancel:
      send_(F::cancel{});
      return true;
    case HotKeyProcessor::Output::discard:
      send_(F::discard{});
      return false;
  }
  return false;
}
