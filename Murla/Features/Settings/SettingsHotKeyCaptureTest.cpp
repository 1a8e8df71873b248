// Recording the hotkeys from key event sequences, checked in the settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Murla/Features/Settings/SettingsFeature.h"
#include "MurlaCore/Logic/HotKeyProcessor.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"

using F = SettingsFeature;
using Kind = Modifier::Kind;
using Side = Modifier::Side;

namespace {

// Key events name the side of a modifier, as these do. Hotkeys recorded from them are stored
// without sides, which is why the expected values below use plain `Modifier::option` and the like.
constexpr Modifier leftOption{Kind::option, Side::left};
constexpr Modifier rightOption{Kind::option, Side::right};
constexpr Modifier leftCommand{Kind::command, Side::left};
constexpr Modifier leftShift{Kind::shift, Side::left};

// `held` is the set of modifiers down while the key is pressed, not a change to an earlier set.
F::Action press(KeyboardKey key, Modifiers held = {}) { return F::keyEvent{KeyEvent{key, held}}; }
// An event without a key reports the complete set still held. Releasing Shift while Command stays
// down is therefore `change({leftCommand})`.
F::Action change(Modifiers held) { return F::keyEvent{KeyEvent{std::nullopt, held}}; }
const F::Action releaseAll = change({});

// The two flags are opened with the same keys as those in the reducer's state, so the tests can
// watch a recording begin and end from outside. Being shared, they also outlive any single
// `F::State`.
class SettingsHotKeyCaptureTest : public ::testing::Test {
 protected:
  MurlaSettings onDisk() const { return settingsOnDisk(home.appFolder()); }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  Shared<bool> isSettingHotKey{SharedFlags::isSettingHotKey()};
  Shared<bool> isSettingPasteLast{SharedFlags::isSettingPasteLastTranscriptHotkey()};
};

struct Sequence {
  const char* name;
  std::vector<F::Action> events;
  HotKey hotkey;        // the main hotkey afterwards
  bool stillRecording;  // the main recording goes on
};

// Hotkey actions start no effect: the reducer is driven directly.
void reduce(F::State& state, const F::Action& action) { EXPECT_TRUE(F::reduce(state, action).isNone()); }

TEST_F(SettingsHotKeyCaptureTest, MainHotkeySequences) {
  // Serves both as the starting value and as the expected value of the rows in which nothing may
  // be stored.
  const HotKey before = MurlaSettings().hotkey;
  // In the row about a released modifier, Command and then Shift are gathered, Shift is let go,
  // and K arrives with only Command held. The stored chord is still Command+Shift+K, because
  // modifiers are added up during a recording and not taken away.
  const std::vector<Sequence> rows{
      {"option alone", {change({leftOption}), releaseAll}, {std::nullopt, {Modifier::option}}, false},
      {"fn alone", {change({Modifier::fn}), releaseAll}, {std::nullopt, {Modifier::fn}}, false},
      {"both options", {change({leftOption}), change({leftOption, rightOption}), change({rightOption}), releaseAll},
       {std::nullopt, {Modifier::option}}, false},
      {"a released modifier stays gathered",
       {change({leftCommand}), change({leftCommand, leftShift}), change({leftCommand}), press(KeyboardKey::k, {leftCommand})},
       {KeyboardKey::k, {Modifier::command, Modifier::shift}}, false},
      {"a bare key", {press(KeyboardKey::f5)}, {KeyboardKey::f5, {}}, false},
      {"escape stores nothing", {change({leftOption}), press(KeyboardKey::escape, {leftOption})}, before, false},
      // The release of the key that opened the recording (or Caps Lock) reports nothing held: ignored.
      {"a release before any modifier", {releaseAll, releaseAll}, before, true},
      {"then a real chord", {releaseAll, change({leftShift}), releaseAll}, {std::nullopt, {Modifier::shift}}, false},
  };
  for (const auto& row : rows) {
    // Put back for each row; otherwise a row expecting `before` would see the hotkey stored by the
    // row ahead of it.
    settings.withLock([&](MurlaSettings& s) { s.hotkey = before; });
    F::State state;
    reduce(state, F::startSettingHotKey{});
    ASSERT_TRUE(isSettingHotKey.get());
    for (const auto& event : row.events) reduce(state, event);
    EXPECT_EQ(onDisk().hotkey, row.hotkey) << row.name;
    EXPECT_EQ(isSettingHotKey.get(), row.stillRecording) << row.name;
    if (row.stillRecording) {
      // This row left the recording open, and its flag is shared with the next row's state. Escape
      // closes it without storing a hotkey.
      reduce(state, press(KeyboardKey::escape));
    } else {
      // Gathered modifiers must not survive the end of a recording, or they would be added to the
      // next chord.
      EXPECT_TRUE(state.currentModifiers.isEmpty()) << row.name;
    }
  }
}

TEST_F(SettingsHotKeyCaptureTest, AHotkeyOfNothingWouldStartARecordingAtEveryTypedKey) {
  // What the ignored release would have stored, on the real hotkey engine.
  HotKeyProcessor processor(HotKey{std::nullopt, {}}, false, true, 0.2);
  const auto now = std::chrono::system_clock::now();
  (void)processor.process(KeyEvent{KeyboardKey::k, {}}, now);
  // The times are passed in, so the 50 ms between press and release need no waiting and do not
  // depend on the machine's speed.
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, {}}, now + std::chrono::milliseconds(50)),
            HotKeyProcessor::Output::startRecording);
}

// Covers the stricter rule of the paste-last recording, which ends only with a key plus a modifier
// or with Escape, and its precedence over the main recording when both are open.
TEST_F(SettingsHotKeyCaptureTest, PasteLastHotkeyNeedsAModifierAndTakesEventsFirst) {
  F::State state;
  reduce(state, F::startSettingPasteLastTranscriptHotkey{});
  reduce(state, press(KeyboardKey::v));  // no modifier yet: ignored
  reduce(state, change({leftOption}));
  reduce(state, releaseAll);             // releasing never completes it
  EXPECT_TRUE(isSettingPasteLast.get());
  reduce(state, F::clearPasteLastTranscriptHotkey{});  // removes the stored one, the recording goes on
  EXPECT_EQ(onDisk().pasteLastTranscriptHotkey, std::nullopt);
  EXPECT_TRUE(isSettingPasteLast.get());
  // Escape is looked at before anything else, so even with Shift held it cancels instead of being
  // stored as Shift+Escape.
  reduce(state, press(KeyboardKey::escape, {leftShift}));
  EXPECT_FALSE(isSettingPasteLast.get());
  EXPECT_EQ(onDisk().pasteLastTranscriptHotkey, std::nullopt);

  // Both recordings: paste-last first, then the main one gets what follows.
  reduce(state, F::startSettingHotKey{});
  reduce(state, F::startSettingPasteLastTranscriptHotkey{});
  reduce(state, change({leftCommand}));
  reduce(state, releaseAll);
  reduce(state, press(KeyboardKey::v));  // Command pressed and released before a bare V
  EXPECT_EQ(onDisk().pasteLastTranscriptHotkey, (HotKey{KeyboardKey::v, {Modifier::command}}));
  EXPECT_FALSE(isSettingPasteLast.get());
  // The main recording has gathered nothing so far: while paste-last is open it takes the events,
  // Command included.
  EXPECT_TRUE(state.currentModifiers.isEmpty());
  EXPECT_TRUE(isSettingHotKey.get());
  reduce(state, change({leftCommand}));  // the release of V, Command still held
  // The paste-last recording has ended, so this event goes to the main one. The side is kept while
  // gathering and dropped only when the hotkey is stored.
  EXPECT_EQ(state.currentModifiers, Modifiers{leftCommand});
  reduce(state, releaseAll);
  EXPECT_EQ(onDisk().hotkey, (HotKey{std::nullopt, {Modifier::command}}));
  EXPECT_FALSE(isSettingHotKey.get());
}

TEST_F(SettingsHotKeyCaptureTest, ModifierSideOnlyForAModifierOnlyHotkey) {
  F::State state;
  settings.withLock([](MurlaSettings& s) { s.hotkey = HotKey{std::nullopt, {Modifier::option}}; });
  reduce(state, F::setModifierSide{Kind::option, Side::left});
  EXPECT_EQ(onDisk().hotkey, (HotKey{std::nullopt, {leftOption}}));
  // Shift is not part of the hotkey yet: choosing a side for a missing kind adds that modifier,
  // and Option keeps the side it already had.
  reduce(state, F::setModifierSide{Kind::shift, Side::right});
  EXPECT_EQ(onDisk().hotkey, (HotKey{std::nullopt, {leftOption, Modifier{Kind::shift, Side::right}}}));
  // With a key in the hotkey the choice of side is ignored, so Command stays without one.
  settings.withLock([](MurlaSettings& s) { s.hotkey = HotKey{KeyboardKey::k, {Modifier::command}}; });
  reduce(state, F::setModifierSide{Kind::command, Side::left});
  EXPECT_EQ(onDisk().hotkey, (HotKey{KeyboardKey::k, {Modifier::command}}));
}

}  // namespace
