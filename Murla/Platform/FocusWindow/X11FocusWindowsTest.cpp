#include "Murla/Platform/FocusWindow/X11FocusWindows.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"
#include "TestSupport/WindowManager.h"

namespace {

TEST(X11FocusWindows, FindsTheFocusedProgramAndActivatesAnotherWindowAgain) {
  MURLA_REQUIRE_DISPLAY();
  X11FocusWindows windows;
  ASSERT_TRUE(windows.isAvailable());

  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  std::optional<FocusedWindow> focusedFirst;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    focusedFirst = windows.focused();
    return focusedFirst && focusedFirst->pid == first.pid();
  }, 5000));
  EXPECT_EQ(focusedFirst->instanceName, "murla_text_target");

  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows.focused() && windows.focused()->pid == second.pid(); }, 5000));

  EXPECT_TRUE(windows.activate(focusedFirst->id));
  EXPECT_TRUE(QTest::qWaitFor([&] { return windows.focused() && windows.focused()->pid == first.pid(); }, 5000));
  EXPECT_FALSE(windows.activate(0x7ffffff0)) << "a window that does not exist cannot be activated";
}

// The text target tests dictate into asks for the keyboard back itself, as a click into it would. Another
// program that took the focus with the server's time (xdotool, a window manager) made every request
// stamped with an earlier time void, and the target's own time is that of the last event it received.
TEST(X11FocusWindows, TextTargetTakesTheKeyboardBackFromAWindowFocusedLater) {
  MURLA_REQUIRE_DISPLAY();
  X11FocusWindows windows;
  ASSERT_TRUE(windows.isAvailable());
  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  ASSERT_TRUE(QTest::qWaitFor([&] { return windows.focused() && windows.focused()->pid == second.pid(); }, 5000));
  const auto secondWindow = windows.focused()->id;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(secondWindow)}), 0);
    EXPECT_TRUE(first.activate()) << "round " << round;
  }
}

// Generous: a window manager on a loaded machine can take seconds to pass the focus on.
constexpr int focusLimitMs = 20000;

// Under a window manager the active window is the one it names; after the manager crashed, its names
// stay on the root window and must not be taken for the focus any more.
TEST(X11FocusWindows, FollowsTheFocusUnderAWindowManagerAndAfterItCrashed) {
  MURLA_REQUIRE_DISPLAY();
  X11FocusWindows windows;
  ASSERT_TRUE(windows.isAvailable());
  WindowManager openbox;
  ASSERT_TRUE(openbox.isReady());
  std::uint32_t focusedWindow = 0;
  const auto focusedPid = [&] {
    const auto focused = windows.focused();
    focusedWindow = focused ? focused->id : 0;
    return focused ? focused->pid : 0;
  };

  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedPid() == first.pid(); }, focusLimitMs));
  const auto firstWindow = focusedWindow;
  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedPid() == second.pid(); }, focusLimitMs));
  const auto secondWindow = focusedWindow;
  EXPECT_TRUE(windows.activate(firstWindow));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedPid() == first.pid(); }, focusLimitMs)) << "activated through the manager";

  openbox.crash();  // the root still names the first window as the active one
  ASSERT_TRUE(QTest::qWaitFor([] { return !WindowManager::runs(); }, focusLimitMs));
  EXPECT_TRUE(windows.activate(secondWindow));
  EXPECT_TRUE(QTest::qWaitFor([&] { return focusedPid() == second.pid(); }, focusLimitMs))
      << "the X focus, not the crashed manager's last active window";
}

}  // namespace
