// The main of every plain test executable. A reported issue (an unimplemented client operation) fails the
// running test instead of only being logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MurlaCore/Shared/Issue.h"
#include "TestSupport/TestStack.h"

int main(int argc, char** argv) {
  TestStack::PrivateRuntimeFolder runtimeFolder;
  ::testing::InitGoogleMock(&argc, argv);
  Issue::setHandler([](const std::string& message) { ADD_FAILURE() << "Issue reported: " << message; });
  return RUN_ALL_TESTS();
}
