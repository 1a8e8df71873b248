/*
 * Checks the front-application lookup at two levels: through the live workspace with a real window
 * on a display, and through the mapping function alone with hand-made windows.
 */
#include "Murla/Clients/Workspace/Workspace.h"

#include <gtest/gtest.h>

#include <QTest>

#include "Murla/Platform/FocusWindow/FocusWindow.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TextTarget.h"

namespace {

TEST(WorkspaceTest, FrontApplicationIsTheFocusedWindowsProgram) {
  MURLA_REQUIRE_DISPLAY();
  auto workspace = Workspace::live();
  TextTarget target("field");
  ASSERT_TRUE(target.isReady());
  std::optional<FrontApplication> front;
  // Focus reaches a new window some time after it is ready, so the question is repeated for up to
  // 5 s until the answer carries the target's pid.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    front = workspace.frontmostApplication();
    return front && front->pid == target.pid();
  }, 5000));
  ASSERT_TRUE(front->bundleID);
  EXPECT_EQ(QString::fromStdString(*front->bundleID).toLower(), "murla_text_target");
  EXPECT_EQ(front->name, front->bundleID);
}

TEST(WorkspaceTest, FrontApplicationNeedsAClassOrAProcess) {
  struct Case {
    const char* name;
    std::optional<FocusedWindow> window;
    std::optional<FrontApplication> expected;
  } cases[] = {
      {"no focused window", std::nullopt, std::nullopt},
      {"neither class nor process", FocusedWindow{7, std::nullopt, "", ""}, std::nullopt},
      {"class only", FocusedWindow{7, std::nullopt, "xterm", "XTerm"}, FrontApplication{"XTerm", "XTerm", 0}},
      {"process only", FocusedWindow{7, 42, "", ""}, FrontApplication{std::nullopt, std::nullopt, 42}},
  };
  // The case's name is printed on failure, since every case shares this one line.
  for (const auto& c : cases) EXPECT_EQ(frontApplication(c.window), c.expected) << c.name;
}

}  // namespace
