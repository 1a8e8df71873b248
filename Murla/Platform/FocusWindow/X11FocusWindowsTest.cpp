#include "Murla/Platform/FocusWindow/X11FocusWindows.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>

#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"
#include "TestSupport/WindowManager.h"

namespace {

// Generous: a window manager on a loaded machine can take seconds to pass the focus on.
constexpr int focusLimitMs = 20000;

// The focused window once it is one of pid's; nothing if none of its windows has the focus by then.
std::optional<FocusedWindow> focusIsOn(FocusWindows& windows, int pid, int limitMs = 5000) {
  std::optional<FocusedWindow> focused;
  const bool came = QTest::qWaitFor([&] {
    focused = windows.focused();
    return focused && focused->pid == pid;
  }, limitMs);
  return came ? focused : std::nullopt;
}

class X11FocusWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MURLA_REQUIRE_DISPLAY();
    ASSERT_TRUE(windows.isAvailable());
  }

  X11FocusWindows windows;
};

TEST_F(X11FocusWindowsTest, FindsTheFocusedProgramAndActivatesAnotherWindowAgain) {
  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  const auto focusedFirst = focusIsOn(windows, first.pid());
  ASSERT_TRUE(focusedFirst);
  EXPECT_EQ(focusedFirst->instanceName, "murla_text_target");

  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  ASSERT_TRUE(focusIsOn(windows, second.pid()));

  EXPECT_TRUE(windows.activate(focusedFirst->id));
  EXPECT_TRUE(focusIsOn(windows, first.pid()));
  EXPECT_FALSE(windows.activate(0x7ffffff0)) << "a window that does not exist cannot be activated";
}

// The text target tests dictate into asks for the keyboard back itself, as a click into it would. Another
// program that took the focus with the server's time (xdotool, a window manager) made every request
// stamped with an earlier time void, and the target's own time is that of the last event it received.
TEST_F(X11FocusWindowsTest, TextTargetTakesTheKeyboardBackFromAWindowFocusedLater) {
  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  const auto secondWindow = focusIsOn(windows, second.pid());
  ASSERT_TRUE(secondWindow);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(QProcess::execute("xdotool", {"windowfocus", "--sync", QString::number(secondWindow->id)}), 0);
    EXPECT_TRUE(first.activate()) << "round " << round;
  }
}

// Under a window manager the active window is the one it names; after the manager crashed, its names
// stay on the root window and must not be taken for the focus any more.
TEST_F(X11FocusWindowsTest, FollowsTheFocusUnderAWindowManagerAndAfterItCrashed) {
  WindowManager openbox;
  ASSERT_TRUE(openbox.isReady());

  TextTarget first("field", {"--title", "first"});
  ASSERT_TRUE(first.isReady());
  const auto firstWindow = focusIsOn(windows, first.pid(), focusLimitMs);
  ASSERT_TRUE(firstWindow);
  TextTarget second("field", {"--title", "second"});
  ASSERT_TRUE(second.isReady());
  const auto secondWindow = focusIsOn(windows, second.pid(), focusLimitMs);
  ASSERT_TRUE(secondWindow);
  EXPECT_TRUE(windows.activate(firstWindow->id));
  EXPECT_TRUE(focusIsOn(windows, first.pid(), focusLimitMs)) << "activated through the manager";

  openbox.crash();  // the root still names the first window as the active one
  ASSERT_TRUE(QTest::qWaitFor([] { return !WindowManager::runs(); }, focusLimitMs));
  EXPECT_TRUE(windows.activate(secondWindow->id));
  EXPECT_TRUE(focusIsOn(windows, second.pid(), focusLimitMs))
      << "the X focus, not the crashed manager's last active window";
}

}  // namespace
