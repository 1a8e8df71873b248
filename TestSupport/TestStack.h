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

// Gives this test process a runtime folder of its own ($XDG_RUNTIME_DIR, mode 0700) for as long as it
// lives, so the application's private temporary folder is not shared with tests running at the same time
// (a test that looks for left-over files must not see another process's files). Removed on destruction.
class PrivateRuntimeFolder {
 public:
  PrivateRuntimeFolder();
  ~PrivateRuntimeFolder();
  PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
  PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

 private:
  std::string path_;
};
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
