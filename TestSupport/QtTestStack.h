#pragma once
// For tests with a QApplication: the X display reached through Qt's X11 platform. Skipped or failed like
// the other services (TestStack.h), so CI can never pass by skipping an X11 test either.
#include <QGuiApplication>

#include <string>

#include "TestSupport/TestStack.h"

#define MURLA_REQUIRE_X11()                                                                          \
  do {                                                                                               \
    MURLA_REQUIRE_DISPLAY();                                                                         \
    MURLA_REQUIRE_SERVICE(QGuiApplication::platformName() == "xcb" ? std::string()                   \
                                                                   : std::string("needs the X11 platform")); \
  } while (0)
