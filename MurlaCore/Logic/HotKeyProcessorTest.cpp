/*
 * Plays scripted keyboard and mouse timelines into a HotKeyProcessor and checks the output of each
 * step, and the state where a step asks for it. The tables are grouped by mode: modifier-only
 * hotkeys, hotkeys with a key, and tap-only mode. run gives every timeline a new processor, so
 * state carries over between the steps of a row but not between rows. The tests after the tables
 * call the processor directly, because they also look at log records, the dirty flag or the stored
 * tap time.
 */
#include "MurlaCore/Logic/HotKeyProcessor.h"

#include <gtest/gtest.h>

#include <vector>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
using Output = HotKeyProcessor::Output;
using StateKind = HotKeyProcessor::State::Kind;
using K = KeyboardKey;
using Date = HotKeyProcessor::Date;

// Test times are seconds after the clock's epoch. Rounding to the nearest tick, where a plain cast
// would truncate, keeps boundary cases exact: at(1.1) minus at(0.8) has to be 0.3 s and not one
// tick less, or the release would count as a double tap.
Date at(double seconds) {
  return Date{} + std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds));
}

// Modifiers with a side, as a physical key reports them. The timelines expect a hotkey given as
// plain Modifier::option to accept the left Option key.
const Modifier optionLeft{Modifier::Kind::option, Modifier::Side::left};
const Modifier shiftLeft{Modifier::Kind::shift, Modifier::Side::left};
const Modifier commandLeft{Modifier::Kind::command, Modifier::Side::left};

// One reported event: a key press (key present), a key release or modifier change (no key), or a click.
struct Step {
  double time;
  std::optional<K> key;
  // The modifiers down after the event, not the ones that changed; an empty set without a key
  // means that the whole keyboard is up.
  Modifiers held;
  // An empty value is a real expectation, namely that the step returns no output. An empty
  // stateAfter, in contrast, means that the state is not checked.
  std::optional<Output> expected;
  std::optional<StateKind> stateAfter = std::nullopt;
  bool click = false;
};
Step press(double t, K key, Modifiers held, std::optional<Output> expected, std::optional<StateKind> after = std::nullopt) {
  return {t, key, held, expected, after};
}
// A keyless event does not say what went up. change(0.9, cmd) after a press of K stands for
// letting go of K while Command stays down.
Step change(double t, Modifiers held, std::optional<Output> expected, std::optional<StateKind> after = std::nullopt) {
  return {t, std::nullopt, held, expected, after};
}
// Only the time reaches the processor; key and held are left empty because processMouseClick takes
// neither.
Step click(double t, std::optional<Output> expected, std::optional<StateKind> after = std::nullopt) {
  return {t, std::nullopt, {}, expected, after, true};
}

struct Config {
  HotKey hotkey{std::nullopt, {Modifier::option}};
  bool useDoubleTapOnly = false;
  bool doubleTapLockEnabled = true;
  double minimumKeyTime = 0.2;
};

struct Timeline {
  const char* name;
  Config config;
  std::vector<Step> steps;
};

// Gives an optional output a readable form for failure messages, with "none" for no output.
const char* outputName(std::optional<Output> output) {
  if (!output) return "none";
  switch (*output) {
    case Output::startRecording: return "startRecording";
    case Output::stopRecording: return "stopRecording";
    case Output::cancel: return "cancel";
    case Output::discard: return "discard";
  }
  return "?";
}

// Steps have to be listed in time order, since the processor judges each one against the start or
// tap time left by earlier ones.
void run(const Timeline& timeline) {
  const auto& c = timeline.config;
  HotKeyProcessor processor(c.hotkey, c.useDoubleTapOnly, c.doubleTapLockEnabled, c.minimumKeyTime);
  for (std::size_t i = 0; i < timeline.steps.size(); ++i) {
    const auto& step = timeline.steps[i];
    auto output = step.click ? processor.processMouseClick(at(step.time))
                             : processor.process(KeyEvent{step.key, step.held}, at(step.time));
    // One side is wrapped in std::string so that the texts are compared; two const char pointers
    // would be compared by address.
    EXPECT_EQ(outputName(output), std::string(outputName(step.expected)))
        << timeline.name << ", step " << i << " at " << step.time << " s";
    if (step.stateAfter) {
      EXPECT_EQ(processor.state().kind, *step.stateAfter) << timeline.name << ", step " << i;
    }
  }
}

// The hotkey's modifier without a side, the same one from the left key, and the all-keys-up state.
const Modifiers option{Modifier::option};
const Modifiers optionL{optionLeft};
const Modifiers none{};

TEST(HotKeyProcessor, ModifierOnlyHotkeyTimelines) {
  // Without the lock, the release at 1.0 is an ordinary stop, although it comes only 0.2 s after
  // the one at 0.8.
  Config noLock;
  noLock.doubleTapLockEnabled = false;
  // Raises the minimum hold to max(0.3, 0.5) = 0.5 s, so a letter at 0.4 discards; with the
  // default configuration the recording would go on.
  Config longMinimum;
  longMinimum.minimumKeyTime = 0.5;
  // Double taps are measured between releases: 0.8 to 1.0 is 0.2 s and locks, 0.8 to 1.2 is 0.4 s
  // and stops. In the rows where Shift or a letter comes first, that event marks the chord as
  // broken, so Option is ignored until the empty event at 0.3. A letter at 0.5 is past the minimum
  // hold: recording goes on, the report at 0.6 is muted, and the empty event at 0.7 clears the
  // flag and stops.
  const Timeline timelines[] = {
      {"hold, then double tap locks, next press stops",
       {},
       {change(0.0, optionL, Output::startRecording, StateKind::pressAndHold),
        change(0.8, none, Output::stopRecording, StateKind::idle),
        change(0.9, optionL, Output::startRecording),
        change(1.0, none, std::nullopt, StateKind::doubleTapLock),
        change(5.0, optionL, Output::stopRecording, StateKind::idle),
        change(5.1, none, std::nullopt, StateKind::idle)}},
      {"second release too late is a normal stop",
       {},
       {change(0.0, optionL, Output::startRecording), change(0.8, none, Output::stopRecording),
        change(0.9, optionL, Output::startRecording), change(1.2, none, Output::stopRecording, StateKind::idle)}},
      {"release exactly at the window is not a double tap",
       {},
       {change(0.0, option, Output::startRecording), change(0.8, none, Output::stopRecording),
        change(0.9, option, Output::startRecording), change(1.1, none, Output::stopRecording, StateKind::idle)}},
      {"lock disabled: every release stops",
       noLock,
       {change(0.0, optionL, Output::startRecording), change(0.8, none, Output::stopRecording),
        change(0.9, optionL, Output::startRecording), change(1.0, none, Output::stopRecording, StateKind::idle)}},
      {"typing with option held discards, then waits for release",
       {},
       {change(0.0, optionL, Output::startRecording), press(0.1, K::a, optionL, Output::discard, StateKind::idle),
        change(0.15, optionL, std::nullopt), change(0.2, none, std::nullopt),
        change(0.5, optionL, Output::startRecording)}},
      {"key after the minimum hold keeps recording until all released",
       {},
       {change(0.0, optionL, Output::startRecording), press(0.5, K::a, optionL, std::nullopt, StateKind::pressAndHold),
        change(0.6, optionL, std::nullopt, StateKind::pressAndHold), change(0.7, none, Output::stopRecording, StateKind::idle)}},
      {"key within a longer minimum key time discards",
       longMinimum,
       {change(0.0, option, Output::startRecording), press(0.4, K::a, option, Output::discard)}},
      {"key at exactly the minimum hold keeps recording",
       {},
       {change(0.0, option, Output::startRecording), press(0.3, K::a, option, std::nullopt, StateKind::pressAndHold)}},
      {"early click discards",
       {},
       {change(0.0, option, Output::startRecording), click(0.1, Output::discard, StateKind::idle)}},
      {"late click is ignored",
       {},
       {change(0.0, option, Output::startRecording), click(0.4, std::nullopt, StateKind::pressAndHold)}},
      {"click while locked is ignored",
       {},
       {change(0.0, option, Output::startRecording), change(0.8, none, Output::stopRecording),
        change(0.9, option, Output::startRecording), change(1.0, none, std::nullopt, StateKind::doubleTapLock),
        click(1.05, std::nullopt, StateKind::doubleTapLock)}},
      {"shift held first: option does nothing until all keys are up",
       {},
       {change(0.0, {shiftLeft}, std::nullopt), change(0.1, {shiftLeft, optionLeft}, std::nullopt),
        change(0.2, {shiftLeft}, std::nullopt), change(0.3, none, std::nullopt),
        change(0.4, optionL, Output::startRecording)}},
      {"shift pressed early in a hold discards",
       {},
       {change(0.0, optionL, Output::startRecording), change(0.1, {optionLeft, shiftLeft}, Output::discard)}},
      {"option pressed while a letter is down: nothing until released",
       {},
       {press(0.0, K::a, none, std::nullopt), change(0.1, optionL, std::nullopt),
        change(0.2, optionL, std::nullopt), change(0.3, none, std::nullopt),
        change(0.5, optionL, Output::startRecording)}},
      {"repeated modifier reports while held are ignored",
       {},
       {change(0.0, optionL, Output::startRecording), change(0.5, optionL, std::nullopt, StateKind::pressAndHold)}},
  };
  for (const auto& timeline : timelines) run(timeline);
}

TEST(HotKeyProcessor, KeyHotkeyTimelines) {
  // With a key in the hotkey, Command alone starts nothing; the press of K with exactly Command
  // held does.
  Config commandK;
  commandK.hotkey = HotKey{K::k, {Modifier::command}};
  const Modifiers cmd{commandLeft};
  // J at 0.1 is below minimumKeyTime and discards; at 0.5 it is inside the 1.0 s window and stops;
  // at 1.2 it changes no state but marks the chord as broken. That is why the Command-only event
  // at 1.3, normally a release, is ignored and the stop waits for the empty event at 1.4. In the
  // extra-Shift row, the correct chord at 0.1 is ignored for the same reason.
  const Timeline timelines[] = {
      {"press and hold with auto-repeat",
       commandK,
       {change(0.0, cmd, std::nullopt), press(0.1, K::k, cmd, Output::startRecording, StateKind::pressAndHold),
        press(0.4, K::k, cmd, std::nullopt), press(0.5, K::k, cmd, std::nullopt),
        change(0.9, cmd, Output::stopRecording, StateKind::idle), change(1.0, none, std::nullopt, StateKind::idle)}},
      {"other key inside the interrupt window stops",
       commandK,
       {press(0.0, K::k, cmd, Output::startRecording), press(0.5, K::j, cmd, Output::stopRecording, StateKind::idle),
        // dirty: keys are ignored until everything is up
        press(0.6, K::k, cmd, std::nullopt), change(0.7, none, std::nullopt),
        press(0.8, K::k, cmd, Output::startRecording)}},
      {"other key before the minimum key time discards",
       commandK,
       {press(0.0, K::k, cmd, Output::startRecording), press(0.1, K::j, cmd, Output::discard, StateKind::idle)}},
      {"other key after the window keeps recording",
       commandK,
       {press(0.0, K::k, cmd, Output::startRecording), press(1.2, K::j, cmd, std::nullopt, StateKind::pressAndHold),
        change(1.3, cmd, std::nullopt, StateKind::pressAndHold), change(1.4, none, Output::stopRecording, StateKind::idle)}},
      {"extra shift prevents the start",
       commandK,
       {press(0.0, K::k, {commandLeft, shiftLeft}, std::nullopt, StateKind::idle),
        press(0.1, K::k, cmd, std::nullopt, StateKind::idle), change(0.2, none, std::nullopt),
        press(0.3, K::k, cmd, Output::startRecording)}},
      {"a click never discards a key hotkey",
       commandK,
       {press(0.0, K::k, cmd, Output::startRecording), click(0.05, std::nullopt, StateKind::pressAndHold)}},
  };
  for (const auto& timeline : timelines) run(timeline);
}

TEST(HotKeyProcessor, TapOnlyTimelines) {
  // Tap-only mode needs all three: the setting, the lock and a key in the hotkey. The two
  // configurations after this one each lack one of them and fall back to press-and-hold.
  Config f5;
  f5.hotkey = HotKey{K::f5, {}};
  f5.useDoubleTapOnly = true;
  Config f5NoLock = f5;
  f5NoLock.doubleTapLockEnabled = false;
  Config optionTapOnly;
  optionTapOnly.useDoubleTapOnly = true;
  // Here the tap runs from press to release: 0.0 to 0.15 starts a locked recording, while 0.0 to
  // 0.5 is too slow and clears the stored time, so the empty event at 0.55 finds no tap. During a
  // lock, A at 2.0 returns nothing, but the all-keys-up event at 2.1 ends the recording, since
  // tap-only mode stops a lock on any such event.
  const Timeline timelines[] = {
      {"quick tap locks, next press stops",
       f5,
       {press(0.0, K::f5, none, std::nullopt, StateKind::idle),
        change(0.15, none, Output::startRecording, StateKind::doubleTapLock),
        press(3.0, K::f5, none, Output::stopRecording, StateKind::idle), change(3.1, none, std::nullopt, StateKind::idle)}},
      {"slow tap is forgotten",
       f5,
       {press(0.0, K::f5, none, std::nullopt), change(0.5, none, std::nullopt, StateKind::idle),
        change(0.55, none, std::nullopt, StateKind::idle)}},
      {"another key's release ends a lock",
       f5,
       {press(0.0, K::f5, none, std::nullopt), change(0.1, none, Output::startRecording),
        press(2.0, K::a, none, std::nullopt, StateKind::doubleTapLock),
        change(2.1, none, Output::stopRecording, StateKind::idle)}},
      {"lock disabled: press and hold",
       f5NoLock,
       {press(0.0, K::f5, none, Output::startRecording, StateKind::pressAndHold),
        change(0.15, none, Output::stopRecording, StateKind::idle)}},
      {"modifier-only hotkey ignores tap-only mode",
       optionTapOnly,
       {change(0.0, option, Output::startRecording), change(0.8, none, Output::stopRecording),
        change(0.9, option, Output::startRecording), change(1.0, none, std::nullopt, StateKind::doubleTapLock)}},
  };
  for (const auto& timeline : timelines) run(timeline);
}

// Captures log records for its lifetime and then restores the previous sink. The sink refers to
// this object, so it must not be copied or moved.
struct EscapeLog {
  std::vector<LogRecord> records;
  LogSink previous;
  EscapeLog() { previous = Logging::setSink([this](const LogRecord& r) { records.push_back(r); }); }
  ~EscapeLog() { Logging::setSink(std::move(previous)); }
};

TEST(HotKeyProcessor, EscapeCancelsAndIsLogged) {
  EscapeLog log;
  // The state is a text argument of default privacy: shown only with private data on.
  bool privateData = Logging::privateDataEnabled();
  // Redaction happens before a record reaches the sink, so the switch has to be on before the
  // first Escape.
  Logging::setPrivateDataEnabled(true);
  HotKeyProcessor processor(HotKey{std::nullopt, {Modifier::option}}, false, true, 0.2);
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, option}, at(10.25)), Output::startRecording);
  // Option is still held in this event, so the dirty flag set by the cancel keeps it from starting
  // a new recording at once.
  EXPECT_EQ(processor.process(KeyEvent{K::escape, option}, at(11)), Output::cancel);
  EXPECT_EQ(processor.state(), HotKeyProcessor::State::idle());
  EXPECT_TRUE(processor.isDirty());
  EXPECT_FALSE(processor.lastTapAt());
  // Releasing everything clears the flag; option starts again.
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, none}, at(11.5)), std::nullopt);
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, option}, at(12)), Output::startRecording);
  // Stores 12.5 as the tap time; the release at 12.7 is 0.2 s later and locks.
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, none}, at(12.5)), Output::stopRecording);
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, option}, at(12.6)), Output::startRecording);
  EXPECT_EQ(processor.process(KeyEvent{std::nullopt, none}, at(12.7)), std::nullopt);  // quick second tap locks
  EXPECT_EQ(processor.state().kind, StateKind::doubleTapLock);
  // Escape is handled before any other rule, so it ends a lock as well as a hold.
  EXPECT_EQ(processor.process(KeyEvent{K::escape, none}, at(13)), Output::cancel);
  // In idle Escape is an ordinary key: it breaks the chord.
  EXPECT_EQ(processor.process(KeyEvent{K::escape, none}, at(14)), std::nullopt);
  EXPECT_TRUE(processor.isDirty());

  // One record for each Escape, at 11, 13 and 14. The line is written before the state is looked
  // at, so the idle one is logged too, and each message shows the state before the cancel.
  ASSERT_EQ(log.records.size(), 3u);
  EXPECT_EQ(log.records[0].category, "HotKey");
  EXPECT_EQ(log.records[0].level, LogLevel::notice);
  EXPECT_EQ(log.records[0].message, "ESC pressed while state=pressAndHold(startTime: 10.250)");
  EXPECT_EQ(log.records[1].message, "ESC pressed while state=doubleTapLock");
  EXPECT_EQ(log.records[2].message, "ESC pressed while state=idle");
  Logging::setPrivateDataEnabled(privateData);
}

// In idle, Escape passes the cancel check and reaches the chord match, so it can start a
// recording. The second press meets a hold and cancels before it could be taken for auto-repeat.
TEST(HotKeyProcessor, EscapeAsTheHotkeysOwnKeyStarts) {
  HotKeyProcessor processor(HotKey{K::escape, {}}, false, true, 0.2);
  EXPECT_EQ(processor.process(KeyEvent{K::escape, none}, at(0)), Output::startRecording);
  EXPECT_EQ(processor.process(KeyEvent{K::escape, none}, at(0.5)), Output::cancel);
}

// With the lock on, a stopping release is kept as a possible first tap; with it off, the release
// clears the stored time. An old tap thus cannot pair with a later one once the lock is enabled
// again.
TEST(HotKeyProcessor, TapTimesAreRecordedOnlyWithTheLock) {
  HotKeyProcessor processor(HotKey{std::nullopt, {Modifier::option}}, false, true, 0.2);
  processor.process(KeyEvent{std::nullopt, option}, at(0));
  processor.process(KeyEvent{std::nullopt, none}, at(0.8));
  EXPECT_EQ(processor.lastTapAt(), at(0.8));
  // Configuration is read at each event, so this write needs no reset: the next hold, from 2 to 3,
  // already ends by the rule without a lock.
  processor.doubleTapLockEnabled = false;  // a settings change between events
  processor.process(KeyEvent{std::nullopt, option}, at(2));
  processor.process(KeyEvent{std::nullopt, none}, at(3));
  EXPECT_FALSE(processor.lastTapAt());
}
}  // namespace
