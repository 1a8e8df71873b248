// Recording the two hotkeys from live key events, removing the paste-last-transcript hotkey and choosing
// the side of a modifier-only hotkey's modifiers.
#include "Murla/Features/Settings/SettingsFeature.h"

namespace {
using F = SettingsFeature;
using FEffect = Effect<F::Action>;

struct Recording {
  Shared<bool>& flag;
  Modifiers& gathered;
};

void end(Recording recording) {
  recording.flag.set(false);
  recording.gathered = Modifiers();
}

void start(Recording recording) {
  recording.flag.set(true);
  recording.gathered = Modifiers();
}

// One key event for the recording; answers nothing, the recording either goes on or has ended.
void record(F::State& state, Recording recording, const KeyEvent& event, bool pasteLast) {
  if (event.key == KeyboardKey::escape) return end(recording);
  // A release reporting nothing held before anything was gathered (the release of the key that started
  // the recording, Caps Lock) says nothing about the hotkey: storing it would make a hotkey of no key and
  // no modifiers, which fires on the release of every typed key.
  if (!event.key && event.modifiers.isEmpty() && recording.gathered.isEmpty()) return;
  recording.gathered = recording.gathered.unionWith(event.modifiers);
  const Modifiers chord = recording.gathered.erasingSides();
  if (pasteLast) {
    if (!event.key || chord.isEmpty()) return;
    state.kivSettings.withLock([&](MurlaSettings& s) { s.pasteLastTranscriptHotkey = HotKey{event.key, chord}; });
    return end(recording);
  }
  if (event.key) {
    state.kivSettings.withLock([&](MurlaSettings& s) { s.hotkey = HotKey{event.key, chord}; });
    return end(recording);
  }
  if (event.modifiers.isEmpty()) {
    state.kivSettings.withLock([&](MurlaSettings& s) { s.hotkey = HotKey{std::nullopt, chord}; });
    end(recording);
  }
}

}  // namespace

void SettingsFeature::endHotKeyRecordings() {
  Shared<bool>(SharedFlags::isSettingHotKey()).set(false);
  Shared<bool>(SharedFlags::isSettingPasteLastTranscriptHotkey()).set(false);
}

Effect<SettingsFeature::Action> SettingsFeature::captureHotKey(State& state, const Action& action) {
  Recording main{state.isSettingHotKey, state.currentModifiers};
  Recording pasteLast{state.isSettingPasteLastTranscriptHotkey, state.currentPasteLastModifiers};
  if (std::holds_alternative<startSettingHotKey>(action)) {
    start(main);
  } else if (std::holds_alternative<startSettingPasteLastTranscriptHotkey>(action)) {
    start(pasteLast);
  } else if (std::holds_alternative<clearPasteLastTranscriptHotkey>(action)) {
    state.kivSettings.withLock([](MurlaSettings& s) { s.pasteLastTranscriptHotkey.reset(); });
  } else if (const auto* key = std::get_if<keyEvent>(&action)) {
    if (state.isSettingPasteLastTranscriptHotkey.get()) record(state, pasteLast, key->event, true);
    else if (state.isSettingHotKey.get()) record(state, main, key->event, false);
  } else if (const auto* side = std::get_if<setModifierSide>(&action)) {
    state.kivSettings.withLock([&](MurlaSettings& s) {
      if (!s.hotkey.key) s.hotkey.modifiers = s.hotkey.modifiers.settingSide(side->kind, side->side);
    });
  }
  return FEffect::none();
}
