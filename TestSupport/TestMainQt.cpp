// The main of test executables that need Qt: one QApplication for the whole run, on the X display when
// there is one (scripts/test-stack.sh starts Xvfb), else on the offscreen platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "MurlaCore/Shared/Issue.h"
#include "TestSupport/TestStack.h"

int main(int argc, char** argv) {
  TestStack::PrivateRuntimeFolder runtimeFolder;
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  Issue::setHandler([](const std::string& message) { ADD_FAILURE() << "Issue reported: " << message; });
  return RUN_ALL_TESTS();
}
