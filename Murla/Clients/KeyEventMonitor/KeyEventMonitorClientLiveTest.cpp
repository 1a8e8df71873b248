/*
 * Drives the live monitor with a fake tap, a hand-moved clock and a captured log, so that events,
 * permission changes and tap failures happen on command. A test registers handlers, which makes
 * the monitor want its tap, then sends events through the fake or flips its permission flags and
 * moves the clock by one poll interval. isMonitoring() first waits for the tap thread's queued
 * work, so state read after it is settled. The poll runs on a thread of its own and is followed
 * through completedTrustChecks(); restarts caused by an event are awaited with eventually.
 */
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "Murla/Clients/KeyEventMonitor/FakeKeyMonitor.h"
#include "MurlaCore/Store/TestClock.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/Eventually.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// The lines of the key-event category, for exact comparisons.
std::vector<std::string> keyEventLines(const CapturedLog& log) {
  std::vector<std::string> lines;
  // Lines of other categories are dropped, so a test that expects silence is not upset by
  // unrelated logging.
  for (const auto& record : log.records())
    if (record.category == "KeyEvent") lines.push_back(record.message);
  return lines;
}

TapEvent keyDown(KeyboardKey key, Modifiers modifiers = {}) {
  return TapEvent{TapEvent::Type::keyDown, KeyEvent{key, modifiers}, {}};
}
// A release names no key, only the modifiers still held; the stream test therefore sees it as
// "-/1" while Shift is down.
TapEvent keyUp(Modifiers modifiers = {}) { return TapEvent{TapEvent::Type::keyUp, KeyEvent{std::nullopt, modifiers}, {}}; }
// The modifiers are those held after the change, so an empty set stands for the release of the
// last one.
TapEvent flagsChanged(Modifiers modifiers) {
  return TapEvent{TapEvent::Type::flagsChanged, KeyEvent{std::nullopt, modifiers}, {}};
}
TapEvent mouseDown() { return TapEvent{TapEvent::Type::mouseDown, {}, {}}; }

class KeyEventMonitorTest : public ::testing::Test {
 protected:
  KeyEventMonitorTest() {
    auto tap = std::make_unique<FakeKeyMonitor>();
    // Taken before ownership moves into the monitor; the pointer is good only as long as monitor_
    // lives.
    tap_ = tap.get();
    monitor_ = std::make_shared<KeyEventMonitorClientLive>(std::move(tap), clock_.record());
  }

  // One permission check of the poll: waits until it sleeps, moves the clock by one interval, and waits
  // for the check to finish.
  void nextCheck() {
    // Read before the clock moves: read afterwards, the count could already include the awaited
    // check, and the wait below would run out.
    const auto before = monitor_->completedTrustChecks();
    ASSERT_TRUE(eventually([&] { return clock_.pendingSleepers() == 1; })) << "the poll never went to sleep";
    clock_.advance(KeyEventMonitorClientLive::trustCheckInterval);
    ASSERT_TRUE(eventually([&] { return monitor_->completedTrustChecks() > before; }));
  }
  // The first check needs no clock movement. The count runs from the monitor's construction, so
  // this recognises only the first poll's initial check; after a stop and a new start it would
  // return at once.
  void waitForInitialCheck() {
    ASSERT_TRUE(eventually([&] { return monitor_->completedTrustChecks() >= 1; }));
  }

  SharedRegistry::Scope registry_;
  CapturedLog log_;
  TestClock clock_;
  FakeKeyMonitor* tap_ = nullptr;
  // Declared last and so released first, while the clock its poll sleeps on and the log its
  // threads write to still exist.
  std::shared_ptr<KeyEventMonitorClientLive> monitor_;
};

TEST_F(KeyEventMonitorTest, FirstHandlerStartsMonitoringAndTheLastRemovalStopsIt) {
  auto first = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  EXPECT_TRUE(monitor_->wantsMonitoring());
  EXPECT_TRUE(monitor_->isTrustPollRunning());
  EXPECT_TRUE(monitor_->isMonitoring());
  auto second = monitor_->handleInputEvent([](const InputEvent&) { return false; });
  waitForInitialCheck();
  EXPECT_TRUE(monitor_->isMonitoring());
  // Three occasions could have started a tap by now: the first handler, the second handler and the
  // initial permission check. Only the first may.
  EXPECT_EQ(tap_->starts(), 1) << "a second handler or a later check must not start another tap";

  first.cancelHandler();
  EXPECT_TRUE(monitor_->isMonitoring());
  second.cancelHandler();
  EXPECT_FALSE(monitor_->isMonitoring());
  EXPECT_FALSE(monitor_->wantsMonitoring());
  EXPECT_FALSE(monitor_->isTrustPollRunning());
  EXPECT_FALSE(tap_->running());
  EXPECT_TRUE(log_.contains("Suspended key event monitoring (reason: stopMonitoring)."));

  // Cleared so that the suspension logged above does not count against the silence expected below.
  log_.clear();
  second.cancelHandler();
  first.cancelHandler();
  // Also drains the tap thread, so work queued by a repeated cancel would have logged before the
  // lines are read.
  EXPECT_FALSE(monitor_->isMonitoring());
  EXPECT_TRUE(keyEventLines(log_).empty()) << "cancelling again changes nothing";
}

TEST_F(KeyEventMonitorTest, AnyHandlerSwallowsAKeyEventButNeverAClick) {
  int keyCalls = 0;
  int inputCalls = 0;
  int clicks = 0;
  auto yes = monitor_->handleKeyEvent([&](const KeyEvent& event) {
    ++keyCalls;
    return event.key == KeyboardKey::space;
  });
  auto no = monitor_->handleKeyEvent([&](const KeyEvent&) {
    ++keyCalls;
    return false;
  });
  auto input = monitor_->handleInputEvent([&](const InputEvent& event) {
    if (event.isMouseClick()) ++clicks;
    else ++inputCalls;
    return true;
  });
  ASSERT_TRUE(monitor_->isMonitoring());

  // The result is the handlers' combined answer, so they have run when send returns and the
  // counters can be read at once.
  EXPECT_EQ(tap_->send(keyDown(KeyboardKey::space)), true);
  EXPECT_EQ(keyCalls, 2) << "every handler is called, also after one has swallowed";
  EXPECT_EQ(inputCalls, 1);
  // The input handler answers true here as well; the monitor disregards that answer for a click.
  EXPECT_EQ(tap_->send(mouseDown()), false) << "a click is never swallowed";
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(keyCalls, 2) << "key handlers do not see clicks";

  // This handler said true to every key. Only without it do the key handlers' own answers show:
  // space is swallowed by the first, while both decline the letter.
  input.cancelHandler();
  EXPECT_EQ(tap_->send(keyDown(KeyboardKey::space)), true);
  EXPECT_EQ(tap_->send(keyDown(KeyboardKey::a)), false);
}

TEST_F(KeyEventMonitorTest, EventsPassUntouchedWhileAPermissionIsMissing) {
  int calls = 0;
  auto token = monitor_->handleKeyEvent([&](const KeyEvent&) {
    ++calls;
    return true;
  });
  waitForInitialCheck();
  ASSERT_TRUE(monitor_->isMonitoring());
  ASSERT_EQ(tap_->send(keyDown(KeyboardKey::a)), true);

  // Takes away input monitoring; the fake's post flag stands for accessibility.
  tap_->observe = false;
  // The tap is still installed until the poll notices; events in between already pass.
  nextCheck();
  EXPECT_FALSE(monitor_->isMonitoring());
  // A suspended tap yields nullopt, not the false of handlers that were asked and declined. The
  // call count stays at the 1 from the first send.
  EXPECT_EQ(tap_->send(keyDown(KeyboardKey::a)), std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST_F(KeyEventMonitorTest, KeyPressStreamSeesEveryKeyEventInOrderAndSwallowsNone) {
  // Stream callbacks are delivered apart from the send that caused them, so the list needs a lock
  // and its contents must be awaited.
  std::mutex mutex;
  std::vector<std::string> seen;
  auto subscription = monitor_->listenForKeyPress([&](const KeyEvent& event) {
    std::lock_guard lock(mutex);
    seen.push_back((event.key ? std::string(KeyboardKeys::name(*event.key)) : std::string("-")) + "/" +
                   std::to_string(event.modifiers.count()));
  });
  ASSERT_TRUE(monitor_->isMonitoring());
  const Modifiers shift{Modifier{Modifier::Kind::shift, Modifier::Side::left}};
  EXPECT_EQ(tap_->send(flagsChanged(shift)), false);
  EXPECT_EQ(tap_->send(keyDown(KeyboardKey::a, shift)), false);
  EXPECT_EQ(tap_->send(keyUp(shift)), false);
  EXPECT_EQ(tap_->send(flagsChanged({})), false);
  EXPECT_EQ(tap_->send(mouseDown()), false);
  // Five events are sent but the click does not reach the stream, which leaves four. Waiting for
  // at least four lets a surplus entry that has arrived fail the exact comparison below.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= 4;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_THAT(seen, ElementsAre("-/1", "a/1", "-/1", "-/0"));
  }

  subscription.cancel();
  EXPECT_FALSE(monitor_->isMonitoring()) << "ending the only stream removes its handler";
}

TEST_F(KeyEventMonitorTest, SwallowableKeysAreTheUnionOfTheHandlersDeclarations) {
  const HotKey hotkey{KeyboardKey::space, {Modifier::option}};
  const HotKey escape{KeyboardKey::escape, {}};
  auto dictation = monitor_->handleInputEvent([](const InputEvent&) { return false; });
  auto paste = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  dictation.setSwallowableKeys({hotkey, escape});
  paste.setSwallowableKeys({hotkey});
  // Both handlers declare the hotkey, yet it appears once. After the dictation handler goes, it
  // stays because the paste handler still declares it, while escape had no other owner.
  EXPECT_THAT(tap_->swallowable(), ElementsAre(hotkey, escape));
  dictation.cancelHandler();
  EXPECT_THAT(tap_->swallowable(), ElementsAre(hotkey));
}

// The poll, step by step on the injected clock: each check follows exactly one 100 ms interval.
TEST_F(KeyEventMonitorTest, PermissionPollSuspendsAndRestartsTheTap) {
  Shared<HotkeyPermissionState> published(hotkeyPermissionStateKey());
  // Building the monitor publishes nothing; the shared state keeps its defaults until monitoring
  // is wanted.
  EXPECT_EQ(published.get(), HotkeyPermissionState{});

  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  waitForInitialCheck();
  EXPECT_TRUE(log_.contains("Permission update: accessibility=true, inputMonitoring=true, reason=initial"));
  EXPECT_TRUE(log_.contains("Keyboard monitoring permissions granted (initial)."));
  EXPECT_TRUE(monitor_->isMonitoring());
  EXPECT_EQ(published.get().accessibility, PermissionStatus::granted);
  // The clock has not moved yet, so the time stamp must equal the injected clock's present time,
  // not the system's.
  EXPECT_EQ(published.get().lastUpdated, clock_.now());

  tap_->post = false;
  nextCheck();
  EXPECT_FALSE(monitor_->isMonitoring()) << "one interval after the permission went away";
  EXPECT_TRUE(log_.contains("Accessibility permission missing (revoked); suspending tap."));
  EXPECT_TRUE(log_.contains("Suspended key event monitoring (reason: trust_revoked)."));
  EXPECT_EQ(published.get().accessibility, PermissionStatus::denied);

  // Unchanged and not both granted: the check says nothing and leaves the tap alone.
  log_.clear();
  nextCheck();
  EXPECT_TRUE(keyEventLines(log_).empty());

  // Accessibility is already missing, so this moves from one incomplete state to another and is
  // reported as "updated"; "revoked" was the step away from both granted. Restoring accessibility
  // alone is again "updated", and only the return of both gives "trust_regained".
  tap_->observe = false;
  nextCheck();
  EXPECT_TRUE(log_.contains("Permission update: accessibility=false, inputMonitoring=false, reason=updated"));
  tap_->post = true;
  nextCheck();
  EXPECT_TRUE(log_.contains("Input Monitoring permission missing (updated); waiting for approval before restarting hotkeys."));
  EXPECT_FALSE(monitor_->isMonitoring());

  tap_->observe = true;
  nextCheck();
  EXPECT_TRUE(log_.contains("Started monitoring key events via fake tap (reason: trust_regained)."));
  EXPECT_TRUE(monitor_->isMonitoring());
  EXPECT_EQ(published.get().inputMonitoring, PermissionStatus::granted);
}

TEST_F(KeyEventMonitorTest, KeepAliveRetriesATapThatCouldNotBeCreated) {
  // Both permissions stay granted throughout, so no permission change can trigger a new attempt;
  // the retries come from the poll finding the tap wanted but not running.
  tap_->failStart = true;
  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  waitForInitialCheck();
  EXPECT_FALSE(monitor_->isMonitoring());
  nextCheck();
  EXPECT_TRUE(log_.contains("Failed to create event tap (reason: watchdog_keepalive)."));
  tap_->failStart = false;
  nextCheck();
  EXPECT_TRUE(monitor_->isMonitoring());
  EXPECT_TRUE(log_.contains("Started monitoring key events via fake tap (reason: watchdog_keepalive)."));
}

// Final answers (X11) leave nothing to watch once the tap runs: the poll ends instead of waking ten times a
// second for ever. Until the tap runs it keeps retrying; a tap that breaks later is still replaced.
TEST_F(KeyEventMonitorTest, PollEndsOnceTheAnswersAreFinalAndTheTapRuns) {
  // Final answers alone do not end the poll. With the start failing as well, the check below must
  // leave it running.
  tap_->final = true;
  tap_->failStart = true;
  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  waitForInitialCheck();
  nextCheck();
  EXPECT_TRUE(monitor_->isTrustPollRunning()) << "the tap could not start: the watchdog must keep trying";
  tap_->failStart = false;
  nextCheck();
  ASSERT_TRUE(eventually([&] { return !monitor_->isTrustPollRunning(); }));
  // No sleeper is left on the clock, so the poll thread has really ended and not just gone back to
  // waiting.
  EXPECT_EQ(clock_.pendingSleepers(), 0u);
  EXPECT_TRUE(monitor_->isMonitoring());
  EXPECT_TRUE(log_.contains("Both permissions are granted for good and the tap runs; no more permission checks."));

  EXPECT_EQ(tap_->send(TapEvent{TapEvent::Type::tapDisabled, {}, "connectionLost"}), false);
  // Failed attempts are not counted: the one success above made 1 and the replacement makes 2. The
  // poll has ended, so the disabled event itself must bring about the restart.
  ASSERT_TRUE(eventually([&] { return tap_->starts() == 2; }));
  EXPECT_TRUE(monitor_->isMonitoring());
}

TEST_F(KeyEventMonitorTest, StoppedPollEndsAndAStartedOneBeginsWithAnInitialCheck) {
  // Monitoring can be wanted without a handler: the poll then runs, but the tap waits for a
  // handler.
  monitor_->startMonitoring();
  waitForInitialCheck();
  EXPECT_TRUE(monitor_->isTrustPollRunning());
  monitor_->stopMonitoring();
  EXPECT_FALSE(monitor_->isTrustPollRunning());
  log_.clear();
  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  // Waits for the log line because the check count is already past 1 from the first poll; the log
  // was cleared, so the line can only come from the new one.
  ASSERT_TRUE(eventually([&] { return log_.contains("Keyboard monitoring permissions granted (initial)."); }));
  EXPECT_TRUE(monitor_->isMonitoring());
}

TEST_F(KeyEventMonitorTest, DisabledTapIsReplaced) {
  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  ASSERT_TRUE(monitor_->isMonitoring());
  EXPECT_EQ(tap_->send(TapEvent{TapEvent::Type::tapDisabled, {}, "connectionLost"}), false);
  // The event is answered at once and the restart follows on the tap thread, hence the wait. The
  // reason given with the event is appended to "tap_disabled_" in both log lines.
  ASSERT_TRUE(eventually([&] { return tap_->starts() == 2; }));
  EXPECT_TRUE(log_.contains("Event tap disabled by connectionLost; scheduling restart."));
  EXPECT_TRUE(log_.contains("Suspended key event monitoring (reason: tap_disabled_connectionLost)."));
  EXPECT_TRUE(log_.contains("Started monitoring key events via fake tap (reason: tap_disabled_connectionLost)."));
}

TEST_F(KeyEventMonitorTest, WithoutAccessibilityNoTapAndOneLookAgain) {
  tap_->post = false;
  Shared<HotkeyPermissionState> published(hotkeyPermissionStateKey());
  auto token = monitor_->handleKeyEvent([](const KeyEvent&) { return false; });
  EXPECT_FALSE(monitor_->isMonitoring());
  EXPECT_EQ(published.get().accessibility, PermissionStatus::denied);
  EXPECT_EQ(published.get().inputMonitoring, PermissionStatus::granted);
  // Registering the handler has already asked for accessibility; this second request must look at
  // the permissions again without a second prompt.
  monitor_->startMonitoring();
  EXPECT_EQ(log_.count("Prompted for accessibility trust"), 1);
  EXPECT_EQ(tap_->starts(), 0);
  EXPECT_FALSE(log_.contains("Suspended key event monitoring (reason: startMonitoring)."))
      << "suspending a monitor without a tap logs nothing";
}

}  // namespace
