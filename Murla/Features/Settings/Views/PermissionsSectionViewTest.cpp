/*
 * Tests the permissions section against a store that records sent actions, and the coaching panel
 * that waits for Typing Access. The panel's poll runs on a thread of its own while the panel lives
 * on the GUI thread, so most panel tests follow one rhythm: wait until the poll sleeps, change the
 * flag or the clock, then run the event loop until the result shows. The last test wires the
 * controller up through the dependencies and uses no test clock.
 */
#include "Murla/Features/Settings/Views/PermissionsSectionView.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <thread>

#include "Murla/Features/Settings/AccessibilityCoaching.h"
#include "Murla/Features/Settings/Views/AccessibilityCoachMarkController.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Store/TestClock.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

namespace {
using F = SettingsFeature;
using S = PermissionStatus;
using namespace std::chrono_literals;

class PermissionsSectionTest : public SettingsViewStoreTest {};

TEST_F(PermissionsSectionTest, CardsShowGrantUntilTheirPermissionIsGranted) {
  struct Row {
    S microphone, accessibility, inputMonitoring;
    bool micGrant, typingGrant;
  };
  // The typing button is absent only in the first row, where both key permissions are granted. The
  // next three rows keep the microphone granted, so a button there can only come from the key
  // permissions.
  for (const Row& row : std::vector<Row>{{S::granted, S::granted, S::granted, false, false},
                                         {S::granted, S::denied, S::granted, false, true},
                                         {S::granted, S::granted, S::notDetermined, false, true},
                                         {S::granted, S::granted, S::denied, false, true},
                                         {S::notDetermined, S::notDetermined, S::granted, true, true},
                                         {S::denied, S::notDetermined, S::denied, true, true}}) {
    SCOPED_TRACE(testing::Message() << toString(row.microphone) << "/" << toString(row.accessibility) << "/"
                                    << toString(row.inputMonitoring));
    // A new view for each row, as the cards are fixed once built.
    PermissionsSectionView view(settings.store.view(), row.microphone, row.accessibility, row.inputMonitoring);
    EXPECT_EQ(view.microphoneGrantButton() != nullptr, row.micGrant);
    EXPECT_EQ(view.typingAccessGrantButton() != nullptr, row.typingGrant);
    EXPECT_EQ(view.findChild<QWidget*>("typingAccessCard")->findChild<QWidget*>("grantedMark") != nullptr,
              !row.typingGrant);
  }
  EXPECT_EQ(accessibilityRowStatus(S::granted, S::notDetermined), S::notDetermined);
  EXPECT_EQ(accessibilityRowStatus(S::notDetermined, S::denied), S::denied);
  EXPECT_EQ(accessibilityRowStatus(S::notDetermined, S::granted), S::notDetermined);
}

TEST_F(PermissionsSectionTest, WarningFollowsTheSharedKeyPermissionStateNotTheCards) {
  // A copy of the handle, yet it shares its value with the store: what is written through it
  // reaches the view.
  auto shared = settings.store.state().hotkeyPermissionState;
  shared.withLock([](HotkeyPermissionState& s) { s.inputMonitoring = S::granted; });
  PermissionsSectionView view(settings.store.view(), S::denied, S::granted, S::denied);
  view.show();
  EXPECT_FALSE(view.hotkeyWarning()->isVisible()) << "the cards say denied, the key monitor says granted";
  shared.withLock([](HotkeyPermissionState& s) { s.inputMonitoring = S::denied; });
  // The redraw may need the event loop to run, so this waits up to 2 s instead of checking at
  // once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.hotkeyWarning()->isVisible(); }, 2000));
  EXPECT_TRUE(settings.sent.empty());
}

TEST_F(PermissionsSectionTest, GrantButtonsSendTheirRequestsInOrder) {
  // Neither card is fully granted, so both buttons exist to be clicked.
  PermissionsSectionView view(settings.store.view(), S::denied, S::granted, S::notDetermined);
  view.show();
  QTest::mouseClick(view.typingAccessGrantButton(), Qt::LeftButton);
  QTest::mouseClick(view.microphoneGrantButton(), Qt::LeftButton);
  QTest::mouseClick(view.hotkeyHelpButton(), Qt::LeftButton);
  // Three clicks make four actions, as the Typing Access button sends two. The store must get them
  // in click order.
  const std::vector<F::Action> expected{F::requestAccessibility{}, F::requestInputMonitoring{}, F::requestMicrophone{},
                                        F::requestInputMonitoring{}};
  EXPECT_EQ(settings.sent, expected);
}

// The coaching panel on the test clock: the poll runs on its own thread, sleeping on the clock.
class CoachMarkTest : public ::testing::Test {
 protected:
  // Replaces the three things the poll depends on: the permission check, the current time and the
  // sleep. Time and sleep come from the same test clock, so one advance both wakes the poll and
  // counts towards its limit.
  CoachMarkTest() {
    coach.setEnvironment({[this] { return trusted.load(); },
                          [this] {
                            return std::chrono::steady_clock::time_point(
                                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    clock.now().time_since_epoch()));
                          },
                          clock.record().sleep});
  }
  // Has to succeed before the clock is advanced. If the poll were not asleep yet, the advance
  // would wake nobody, and the poll would then sleep from the later time with nothing left to wake
  // it.
  bool pollAsleep() {
    return QTest::qWaitFor([&] { return clock.pendingSleepers() == 1; }, 2000);
  }
  bool closed() {
    return QTest::qWaitFor([&] { return coach.panel() == nullptr; }, 2000);
  }
  // The expected top left position, 32 from the screen's free edges. QRect::right() is one less
  // than left plus width, hence the + 1: for an area 1920 wide starting at 0, x is 1919 + 1 - 360
  // - 32 = 1528.
  QPoint corner() const {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    return {area.right() + 1 - AccessibilityCoachMarkController::panelWidth - 32, area.top() + 32};
  }

  // Atomic because the test writes it while the poll's thread reads it. The controller is declared
  // last and so is destroyed first, while the flag and clock it uses still exist.
  std::atomic<bool> trusted = false;
  TestClock clock;
  AccessibilityCoachMarkController coach;
};

TEST_F(CoachMarkTest, ClosesAtTheFirstCheckAfterTypingAccessArrives) {
  MURLA_REQUIRE_DISPLAY();
  coach.show();
  ASSERT_NE(coach.panel(), nullptr);
  EXPECT_TRUE(coach.panel()->isVisible());
  EXPECT_EQ(coach.panel()->width(), 360);
  EXPECT_EQ(coach.panel()->pos(), corner());
  ASSERT_TRUE(pollAsleep());
  // Set while the poll sleeps, so the check after the next 500 ms is the first that can see it.
  trusted = true;
  clock.advance(500ms);
  EXPECT_TRUE(closed());
  EXPECT_FALSE(coach.isPolling());
}

TEST_F(CoachMarkTest, GivesUpOnceMoreThanFiveMinutesHavePassed) {
  MURLA_REQUIRE_DISPLAY();
  coach.show();
  ASSERT_TRUE(pollAsleep());
  clock.advance(300s);  // exactly the limit: one more look
  // Asleep again means that the poll has looked at 300 s and decided to go on.
  ASSERT_TRUE(pollAsleep());
  // Delivers a close that might be waiting for the GUI thread; without this the next check could
  // pass too early.
  QCoreApplication::processEvents();
  EXPECT_NE(coach.panel(), nullptr);
  // Brings the total to 300.5 s, past the limit, with the permission still missing.
  clock.advance(500ms);
  EXPECT_TRUE(closed());
}

TEST_F(CoachMarkTest, ASecondShowBringsBackTheSamePanelAndItsOwnCloseKeepsThePoll) {
  MURLA_REQUIRE_DISPLAY();
  coach.show();
  QWidget* first = coach.panel();
  ASSERT_TRUE(pollAsleep());
  coach.show();
  EXPECT_EQ(coach.panel(), first);
  // Closing the window only hides it: the controller keeps the panel and the poll, so a later
  // show() can bring the same one back.
  first->close();  // the window's own close button
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(coach.panel(), first);
  EXPECT_TRUE(coach.isPolling());
  coach.show();
  EXPECT_TRUE(first->isVisible());
  ASSERT_TRUE(pollAsleep());
  EXPECT_EQ(clock.pendingSleepers(), 1u) << "one poll";
  trusted = true;
  clock.advance(500ms);
  EXPECT_TRUE(closed());
}

TEST_F(CoachMarkTest, SkipThenAFreshPanelAtTheCornerWithAFreshLimit) {
  MURLA_REQUIRE_DISPLAY();
  coach.show();
  ASSERT_TRUE(pollAsleep());
  // Uses up 200 s of the first panel's 300 s. If the limit carried over, the second panel would be
  // gone after its own 200 s.
  clock.advance(200s);
  ASSERT_TRUE(pollAsleep());
  // Moved away from the corner, so the position check further down tells a newly placed panel from
  // the old one.
  coach.panel()->move(10, 10);
  QTest::mouseClick(coach.panel()->findChild<QAbstractButton*>("skipButton"), Qt::LeftButton);
  // Checked without waiting: Skip drops the panel and ends the polling within the click itself.
  EXPECT_EQ(coach.panel(), nullptr);
  EXPECT_FALSE(coach.isPolling());

  coach.show();
  ASSERT_NE(coach.panel(), nullptr);
  EXPECT_EQ(coach.panel()->pos(), corner());
  ASSERT_TRUE(pollAsleep());
  clock.advance(200s);  // 400 s since the first show, 200 s since this one
  ASSERT_TRUE(pollAsleep());
  QCoreApplication::processEvents();
  EXPECT_NE(coach.panel(), nullptr);
}

// The clock is never advanced, so the poll has to check before its first sleep.
TEST_F(CoachMarkTest, ShownWhileAlreadyTrustedClosesAtOnce) {
  MURLA_REQUIRE_DISPLAY();
  trusted = true;
  coach.show();
  EXPECT_TRUE(closed());
}

// As the application registers it at start: a Typing Access request, from the settings window or from the
// root feature's thread, shows the controller's one panel and no help window; the panel polls the check
// given.
TEST(AccessibilityCoachingTest, RequestsShowTheRegisteredPanelInsteadOfTheHelp) {
  MURLA_REQUIRE_DISPLAY();
  TemporaryHome home;
  SharedRegistry::Scope registry;
  std::atomic<bool> trusted = false;
  const auto controller = AccessibilityCoachMarkController::live([&] { return trusted.load(); });
  AccessibilityCoachMarkController& coach = *controller;

  // Counters for calls that may arrive from different threads.
  std::atomic<int> helpShown = 0, requested = 0;
  PermissionClient permissions;
  permissions.openAccessibilitySettings = [&] { ++helpShown; };
  permissions.requestAccessibility = [&] { ++requested; };
  Dependencies deps;
  deps.set(permissions);
  // Registered before the store is built from these dependencies, so the request sent below finds
  // the presenter.
  deps.set(AccessibilityCoachMarkController::presenter(controller));
  SettingsViewTestStore settings(deps);
  settings.store.send(F::requestAccessibility{});
  // Waits for both effects of the request, the visible panel and the permission call, as they need
  // not come in a fixed order.
  ASSERT_TRUE(QTest::qWaitFor([&] { return coach.panel() && coach.panel()->isVisible() && requested == 1; }, 2000));
  QWidget* panel = coach.panel();

  // join() blocks the GUI thread, so the call must return without waiting for that thread.
  // Whatever it leaves for the GUI thread runs in processEvents().
  std::thread([&] { showAccessibilityCoaching(deps); }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(coach.panel(), panel) << "one panel";
  EXPECT_EQ(helpShown, 0);

  trusted = true;
  // This controller was not given the test clock, so the wait leaves room for a real poll
  // interval.
  EXPECT_TRUE(QTest::qWaitFor([&] { return coach.panel() == nullptr; }, 3000));
}

}  // namespace
