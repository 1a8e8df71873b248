#pragma once
// For tests with a QApplication: the X display reached through Qt's X11 platform. Skipped or failed like
// the other services (TestStack.h), so CI can never pass by skipping an X11 test either.
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

#include "TestSupport/TestStack.h"

#define MURLA_REQUIRE_X11()                                                                          \
  do {                                                                                               \
    MURLA_REQUIRE_DISPLAY();                                                                         \
    MURLA_REQUIRE_SERVICE(QGuiApplication::platformName() == "xcb" ? std::string()                   \
                                                                   : std::string("needs the X11 platform")); \
  } while (0)

// Shows window and waits until it is exposed and holds the keyboard focus.
inline ::testing::AssertionResult showActive(QWidget* window, int waitMs = 5000) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return ::testing::AssertionFailure() << "not exposed";
  window->activateWindow();
  if (!QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }, waitMs))
    return ::testing::AssertionFailure() << "no keyboard focus";
  return ::testing::AssertionSuccess();
}
