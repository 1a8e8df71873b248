#include "Murla/Platform/FocusWindow/X11FocusWindows.h"

#include <gtest/gtest.h>

#include <QTest>

#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"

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

}  // namespace
