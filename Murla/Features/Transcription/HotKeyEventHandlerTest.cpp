/*
 * Drives the handler with timed events on a test clock and compares, step by step, the action sent
 * and the swallow answer. The table test builds a new handler for each row, while the steps within
 * a row share it, so a held or locked state carries from one step to the next. The second test
 * runs the hotKeyMonitor() effect in a test store against a fake monitor. It follows the handler
 * from installation through changes of the swallowable keys to its removal on cancellation.
 */
#include "Murla/Features/Transcription/HotKeyEventHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Features/Transcription/TranscriptionEffects.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestStore.h"

using namespace std::chrono_literals;
using F = TranscriptionFeature;
using K = KeyboardKey;

namespace {

// The events carry left-hand modifiers, while commandK() below configures Command without a side,
// so the rows also rely on a sideless hotkey accepting the left key.
const Modifier optionLeft{Modifier::Kind::option, Modifier::Side::left};
const Modifier shiftLeft{Modifier::Kind::shift, Modifier::Side::left};
const Modifier commandLeft{Modifier::Kind::command, Modifier::Side::left};
const Modifiers none{};
const Modifiers optionL{optionLeft};
const Modifiers cmd{commandLeft};

std::string name(const F::Action& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        // The branches are chosen by type at compile time. An action not listed here becomes
        // "other", which no step expects, so it fails the comparison instead of passing unnoticed.
        if constexpr (std::is_same_v<A, F::hotKeyPressed>) return "hotKeyPressed";
        else if constexpr (std::is_same_v<A, F::hotKeyReleased>) return "hotKeyReleased";
        else if constexpr (std::is_same_v<A, F::startRecording>) return "startRecording";
        else if constexpr (std::is_same_v<A, F::cancel>) return "cancel";
        else if constexpr (std::is_same_v<A, F::discard>) return "discard";
        else if constexpr (std::is_same_v<A, F::reviewPaste>) return "reviewPaste";
        else if constexpr (std::is_same_v<A, F::reviewCancel>) return "reviewCancel";
        else return "other";
      },
      action);
}

// One event at a time offset, with the action it must send ("" for none) and whether it is swallowed.
struct Step {
  // Seconds since the start of the row, not since the previous step.
  double time;
  // Empty when the event names no key: a change of modifiers, or a key going up.
  std::optional<K> key;
  Modifiers held;
  std::string sends;
  bool swallowed;
  bool click = false;
};
// A key event with `held` as the modifiers down at that moment. Repeating the same call at a later
// time plays an autorepeat.
Step press(double t, K key, Modifiers held, std::string sends, bool swallowed) {
  return {t, key, held, std::move(sends), swallowed};
}
// `held` is what remains down after the change. In the Command+K row, change(0.9, cmd, …) is K
// going up with Command still held, and change(1.0, none, …) is Command following it.
Step change(double t, Modifiers held, std::string sends, bool swallowed) {
  return {t, std::nullopt, held, std::move(sends), swallowed};
}
// Takes no swallow argument: the expected answer is fixed to false, since a click must pass
// whatever it sends.
Step click(double t, std::string sends) { return {t, std::nullopt, {}, std::move(sends), false, true}; }

struct Row {
  const char* name;
  std::function<void(MurlaSettings&)> settings;
  bool settingHotKey;
  bool reviewing;
  std::vector<Step> steps;
};

// The modifier-only rows use this and rely on the default hotkey being Option without a key.
void keepDefaults(MurlaSettings&) {}
void commandK(MurlaSettings& s) { s.hotkey = HotKey{K::k, {Modifier::command}}; }
// Leaves doubleTapLockEnabled at its default. The tap-only rows need that to be on, because the
// handler ignores double-tap-only without the lock.
void f5TapOnly(MurlaSettings& s) {
  s.hotkey = HotKey{K::f5, {}};
  s.useDoubleTapOnly = true;
}
void f5TapOnlyWithoutLock(MurlaSettings& s) {
  f5TapOnly(s);
  s.doubleTapLockEnabled = false;  // makes double-tap-only ineffective
}

TEST(HotKeyEventHandlerTest, SwallowTable) {
  // Two rows show the timing best. Command+K starts at 0.1 s, its repeat at 0.4 s sends nothing
  // but is swallowed as the hotkey's chord, and K going up at 0.9 s stops it. With tap-only F5 the
  // press at 0.0 s sends nothing, the release at 0.15 s locks and starts the recording, and the
  // next press at 3.0 s ends it.
  const Row rows[] = {
      {"settings window records a hotkey: everything passes, nothing is sent", keepDefaults, true, true,
       {change(0.0, optionL, "", false), press(0.1, K::return_, none, "", false), press(0.2, K::escape, none, "", false),
        click(0.3, "")}},
      {"review: Return and Escape alone are the review's", keepDefaults, false, true,
       {press(0.0, K::return_, none, "reviewPaste", true), press(0.1, K::escape, none, "reviewCancel", true)}},
      {"review: Shift-Return is no review key and passes", keepDefaults, false, true,
       {press(0.0, K::return_, Modifiers{shiftLeft}, "", false)}},
      {"no review: Return is an ordinary key", keepDefaults, false, false,
       {press(0.0, K::return_, none, "", false)}},
      {"Escape alone while idle cancels and still reaches the application", keepDefaults, false, false,
       {press(0.0, K::escape, none, "cancel", false)}},
      {"Shift-Escape while idle goes to the processor", keepDefaults, false, false,
       {press(0.0, K::escape, Modifiers{shiftLeft}, "", false)}},
      {"modifier-only hotkey: its start and stop pass", keepDefaults, false, false,
       {change(0.0, optionL, "hotKeyPressed", false), change(0.8, none, "hotKeyReleased", false)}},
      {"modifier-only hotkey: Escape during the hold is the processor's cancel and is swallowed", keepDefaults, false,
       false, {change(0.0, optionL, "hotKeyPressed", false), press(0.5, K::escape, optionL, "cancel", true)}},
      {"modifier-only hotkey: early typing discards and passes", keepDefaults, false, false,
       {change(0.0, optionL, "hotKeyPressed", false), press(0.1, K::a, optionL, "discard", false)}},
      {"a click is never swallowed, even when it discards", keepDefaults, false, false,
       {change(0.0, optionL, "hotKeyPressed", false), click(0.1, "discard")}},
      {"key hotkey: start swallowed, repeats of its exact chord swallowed, stop passes", commandK, false, false,
       {change(0.0, cmd, "", false), press(0.1, K::k, cmd, "hotKeyPressed", true), press(0.4, K::k, cmd, "", true),
        change(0.9, cmd, "hotKeyReleased", false), change(1.0, none, "", false)}},
      {"key hotkey: its key with other modifiers passes", commandK, false, false,
       {press(0.0, K::k, Modifiers{commandLeft, shiftLeft}, "", false), press(0.1, K::k, optionL, "", false)}},
      {"tap-only: the quick tap's release locks, sends startRecording and is swallowed", f5TapOnly, false, false,
       {press(0.0, K::f5, none, "", true), change(0.15, none, "startRecording", true),
        press(3.0, K::f5, none, "hotKeyReleased", false)}},
      {"Escape alone during a double-tap lock goes to the processor: cancel, swallowed", f5TapOnly, false, false,
       {press(0.0, K::f5, none, "", true), change(0.15, none, "startRecording", true),
        press(1.0, K::escape, none, "cancel", true)}},
      {"double-tap-only without the lock is ignored: press and hold", f5TapOnlyWithoutLock, false, false,
       {press(0.0, K::f5, none, "hotKeyPressed", true), change(0.15, none, "hotKeyReleased", false)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Registry scope, home, clock and handler are made inside the loop, so a row's settings, flags
    // and gesture do not carry over into the next.
    SharedRegistry::Scope registry;
    TemporaryHome home;
    Shared<MurlaSettings>(settingsFileKey()).withLock(row.settings);
    Shared<bool>(SharedFlags::isSettingHotKey()).set(row.settingHotKey);
    Shared<bool>(SharedFlags::isReviewingTranscript()).set(row.reviewing);
    TestClock clock;
    const auto start = clock.now();
    std::vector<std::string> sent;
    HotKeyEventHandler handler([&](F::Action a) { sent.push_back(name(a)); }, clock.record());
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      const auto& step = row.steps[i];
      // advance() takes a distance, so the time already reached is subtracted: a step at 0.4 s
      // after one at 0.1 s moves the clock by 0.3 s. Starting from the row's start each time keeps
      // rounding errors from adding up.
      clock.advance(start + std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(step.time)) -
                    clock.now());
      // Cleared before each event, so the comparison below sees this step's actions alone.
      sent.clear();
      const bool swallowed = handler(step.click ? InputEvent::mouseClick() : InputEvent::keyboard({step.key, step.held}));
      EXPECT_EQ(swallowed, step.swallowed) << "step " << i;
      // The whole list is compared, so a second action fails the step just as a missing or wrong
      // one does.
      EXPECT_EQ(sent, step.sends.empty() ? std::vector<std::string>{} : std::vector<std::string>{step.sends})
          << "step " << i;
    }
  }
}

TEST(HotKeyEventHandlerTest, MonitorEffectInstallsTheHandlerNamesItsKeysAndRemovesItWhenCancelled) {
  SharedRegistry::Scope registry;
  TemporaryHome home;
  // Guards what the fake monitor's callbacks write, whichever thread they run on.
  std::mutex mutex;
  KeyEventMonitorClient::InputHandler installed;
  std::vector<std::vector<HotKey>> named;
  int removed = 0;
  KeyEventMonitorClient monitor;
  // The fake keeps the handler so that the test can feed it events itself, and returns a token
  // that counts removals and logs each list of keys it is given.
  monitor.handleInputEvent = [&](KeyEventMonitorClient::InputHandler handler) {
    std::lock_guard lock(mutex);
    installed = std::move(handler);
    KeyEventMonitorToken token;
    token.cancelHandler = [&] {
      std::lock_guard lock(mutex);
      ++removed;
    };
    token.setSwallowableKeys = [&](std::vector<HotKey> keys) {
      std::lock_guard lock(mutex);
      named.push_back(std::move(keys));
    };
    return token;
  };
  // Takes the log and leaves it empty, so each check below sees only the lists named since the
  // check before it.
  auto takeNamed = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(named, {});
  };
  Dependencies deps;
  // The fake has to be in place before the store receives the dependencies, because the effect
  // looks for its monitor there.
  deps.set(monitor);
  TestStore<F::State, F::Action> store(
      F::State{},
      [](F::State&, const F::Action& action) {
        // Only `task` starts an effect. Other actions change nothing, so what the test observes
        // comes from the monitor effect and the shared values alone.
        if (std::holds_alternative<F::task>(action)) return TranscriptionEffects::hotKeyMonitor();
        return Effect<F::Action>::none();
      },
      deps);
  store.send(F::task{});
  ASSERT_TRUE(store.waitUntilQuiet());  // installed, waiting to be cancelled
  const HotKey escape{K::escape, {}};
  const HotKey ret{K::return_, {}};
  // The outer list counts the calls and each inner one holds the keys of a call: here there was
  // one call, and it named no keys.
  EXPECT_EQ(takeNamed(), (std::vector<std::vector<HotKey>>{{}}));  // modifier-only hotkey: nothing to hold back

  // The keys follow the review, the hotkey and the gesture.
  Shared<bool>(SharedFlags::isReviewingTranscript()).set(true);
  // Vectors compare in order, so Return has to come before Escape, as swallowableKeys() adds them.
  EXPECT_EQ(takeNamed(), (std::vector<std::vector<HotKey>>{{ret, escape}}));
  Shared<bool>(SharedFlags::isReviewingTranscript()).set(false);
  const HotKey commandK{K::k, {Modifier::command}};
  Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) { s.hotkey = commandK; });
  // Two changes were made since the last check, so two lists are expected: an empty one when the
  // review ended, then the new hotkey's chord.
  EXPECT_EQ(takeNamed(), (std::vector<std::vector<HotKey>>{{}, {commandK}}));
  {
    // The lock ends with this block, before the handler is called below. That call makes the
    // fake's setSwallowableKeys take the same mutex, and a std::mutex already held by this thread
    // would block it.
    std::lock_guard lock(mutex);
    ASSERT_TRUE(installed);
    EXPECT_EQ(removed, 0);
  }
  EXPECT_TRUE(installed(InputEvent::keyboard({K::k, cmd})));  // the hotkey starts: swallowed
  // The start made the gesture active, so a new list was named during the call: the chord, Escape
  // alone, and Escape with Command, which is still held at that point.
  EXPECT_EQ(takeNamed(), (std::vector<std::vector<HotKey>>{{commandK, escape, HotKey{K::escape, {Modifier::command}}}}));
  // The handler's action has to arrive in the store too, which shows that the effect wired its
  // `send` to the store.
  store.receive(F::hotKeyPressed{});

  store.cancelInFlightEffects();  // no 60-second wait: removed at once
  // Taken only after the cancellation, since cancelHandler locks the same mutex to count the
  // removal. Exactly one removal is expected, so a second call would fail as well.
  std::lock_guard lock(mutex);
  EXPECT_EQ(removed, 1);
}

}  // namespace
