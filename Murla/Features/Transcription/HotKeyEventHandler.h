#pragma once
// Turns every key event and mouse click of the desktop into the dictation's actions, and decides which
// events the front application never sees.
//
// The key-event monitor calls it on the monitor's event thread, not the main thread, one event at a
// time, while the event is held back from every application; it answers true to swallow a key event. It
// never waits: actions go out through `send`, which only queues them for the store's main thread, and the
// settings and flags are read from their shared values. It keeps one HotKeyProcessor for its whole life,
// refreshed from the settings before every event and touched only on the event thread.
//
//   settings window records a hotkey            nothing sent                     passes
//   mouse click (processor: cancel / discard)   cancel / discard                 passes
//   review pending, Return / Escape alone       reviewPaste / reviewCancel       swallowed
//   Escape alone while the processor is idle    cancel                           passes
//   processor: start, now in double-tap lock    startRecording                   swallowed when the
//   processor: start, otherwise                 hotKeyPressed                      event has a key or
//                                                                                  double-tap-only is on
//   processor: stop / discard                   hotKeyReleased / discard         passes
//   processor: cancel                           cancel                           swallowed
//   processor: nothing                          nothing                          swallowed only for the
//                                                                                  hotkey's own chord
#include <atomic>
#include <functional>
#include <vector>

#include "MurlaCore/Keys/InputEvent.h"
#include "MurlaCore/Logic/HotKeyProcessor.h"
#include "Murla/Features/Transcription/TranscriptionFeature.h"

class HotKeyEventHandler {
 public:
  using Send = std::function<void(TranscriptionFeature::Action)>;

  HotKeyEventHandler(Send send, Clock clock);

  bool operator()(const InputEvent& event);

  // Read it on the event thread only, between events.
  const HotKeyProcessor& processor() const { return processor_; }

  // Whether the processor holds or locks a recording (Escape is then its cancel). Readable from any
  // thread; `onGestureChange` is called on the event's thread after an event changed it.
  bool isGestureActive() const { return gestureActive_.load(); }
  void setOnGestureChange(std::function<void()> onChange) { onGestureChange_ = std::move(onChange); }

  // The key combinations the handler may swallow, for a key-event monitor that can only hold back keys
  // named in advance: the hotkey's own chord (a hotkey with a key), Escape while a recording is held or
  // locked, Return and Escape alone while a review waits.
  static std::vector<HotKey> swallowableKeys(const HotKey& hotkey, bool gestureActive, bool reviewing);

 private:
  bool handleKey(const KeyEvent& event, Clock::Date now);

  Send send_;
  Clock clock_;
  // Placeholders until the first event brings the settings.
  HotKeyProcessor processor_{HotKey{std::nullopt, Modifiers{Modifier::option}}, false, true, 0.2};
  Shared<bool> isSettingHotKey_{SharedFlags::isSettingHotKey()};
  Shared<MurlaSettings> settings_{settingsFileKey()};
  Shared<bool> isReviewingTranscript_{SharedFlags::isReviewingTranscript()};
  std::atomic<bool> gestureActive_{false};
  std::function<void()> onGestureChange_;
};
