#pragma once
// Tests that need a running service (X display, session bus, PulseAudio, AT-SPI) call one of these first.
// Without the service the test is skipped, except where MURLA_REQUIRE_STACK=1 (set by scripts/test.sh):
// there a missing service fails the test, so CI can never pass by skipping.
#include <gtest/gtest.h>

#include <string>

namespace TestStack {
// Empty when available, else why not.
std::string displayMissing();
std::string sessionBusMissing();
std::string pulseMissing();
std::string accessibilityMissing();
bool required();
}  // namespace TestStack

#define MURLA_REQUIRE_SERVICE(check)                                      \
  do {                                                                    \
    const std::string murlaMissing_ = (check);                            \
    if (!murlaMissing_.empty()) {                                         \
      if (TestStack::required()) FAIL() << murlaMissing_;                 \
      else GTEST_SKIP() << murlaMissing_;                                 \
    }                                                                     \
  } while (0)

#define MURLA_REQUIRE_DISPLAY() MURLA_REQUIRE_SERVICE(TestStack::displayMissing())
#define MURLA_REQUIRE_SESSION_BUS() MURLA_REQUIRE_SERVICE(TestStack::sessionBusMissing())
#define MURLA_REQUIRE_PULSE() MURLA_REQUIRE_SERVICE(TestStack::pulseMissing())
#define MURLA_REQUIRE_ACCESSIBILITY() MURLA_REQUIRE_SERVICE(TestStack::accessibilityMissing())
