/*
 * Checks with real windows that repeated requests for one permission share a window, that another
 * permission gets its own, and that a closed window can be opened again. Since show() only queues
 * its work, the event loop has to run before each look at the windows.
 */
#include "Murla/Platform/Permissions/PermissionHelp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include "TestSupport/TestStack.h"

namespace {

// Finds the boxes by the object name that show() gives them, and counts only visible ones with
// this title.
std::vector<QMessageBox*> helpWindows(const QString& title) {
  std::vector<QMessageBox*> found;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->objectName() == "permissionHelp" &&
                                                        box->isVisible() && box->windowTitle() == title)
      found.push_back(box);
  return found;
}

// Pressing "Grant" again while its help is open raises that window instead of opening another.
TEST(PermissionHelp, OneWindowPerPermissionRaisedWhenAskedAgain) {
  MURLA_REQUIRE_DISPLAY();
  const PermissionHelpText typing = PermissionHelp::text(PermissionKind::accessibility, SessionKind::x11);
  const PermissionHelpText hotkey = PermissionHelp::text(PermissionKind::inputMonitoring, SessionKind::wayland);
  for (int press = 0; press < 3; ++press) PermissionHelp::show(typing);
  PermissionHelp::show(hotkey);
  QTest::qWait(50);
  // An assertion that stops the test, because front() below needs a window to be there.
  ASSERT_EQ(helpWindows(QString::fromStdString(typing.title)).size(), 1u);
  EXPECT_EQ(helpWindows(QString::fromStdString(hotkey.title)).size(), 1u);

  // Once closed, the next press opens it again.
  helpWindows(QString::fromStdString(typing.title)).front()->close();
  QTest::qWait(20);
  EXPECT_TRUE(helpWindows(QString::fromStdString(typing.title)).empty());
  PermissionHelp::show(typing);
  QTest::qWait(50);
  EXPECT_EQ(helpWindows(QString::fromStdString(typing.title)).size(), 1u);
  // Leaves no help window open for tests that run later in the same process.
  for (QWidget* window : QApplication::topLevelWidgets()) window->close();
}

}  // namespace
