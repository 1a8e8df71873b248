/*
 * Checks the reason texts against a real sound server by loading a null sink, making its monitor
 * the default source and unloading it again. Reasons gathers what the callback reports, under a
 * lock because the calls come from another thread. At the end the subscription is cancelled, and
 * one more sink must add nothing.
 */
#include "Murla/Clients/AudioEnvironment/EnvironmentEvents.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Murla/Platform/PulseAudio/PulseAudioServer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestStack.h"

namespace {
class Reasons {
 public:
  void add(const std::string& reason) {
    std::lock_guard lock(mutex_);
    reasons_.push_back(reason);
  }
  bool waitFor(const std::string& reason) {
    // Looks through everything received so far, so the order of events does not matter; qWaitFor
    // keeps the Qt event loop running between looks.
    return QTest::qWaitFor(
        [&] {
          std::lock_guard lock(mutex_);
          return std::ranges::find(reasons_, reason) != reasons_.end();
        },
        10000);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return reasons_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reasons_;
};
}  // namespace

TEST(EnvironmentEvents, devicesComingAndGoingAndDefaultChangesArriveWithTheirReasons) {
  MURLA_REQUIRE_PULSE();
  Reasons reasons;
  auto observation = EnvironmentEvents::observe([&](const std::string& reason) { reasons.add(reason); });
  PulseAudioServer server;
  {
    PulseTestModule sink("module-null-sink sink_name=murla_environment_test_sink");
    ASSERT_TRUE(sink.loaded());
    EXPECT_TRUE(reasons.waitFor("audio-devices-changed"));
    EXPECT_TRUE(reasons.waitFor("capture-device-connected"));
    ASSERT_TRUE(server.setDefaultSource("murla_environment_test_sink.monitor"));
    EXPECT_TRUE(reasons.waitFor("default-input-changed"));
    // Moved off the monitor before the block ends and unloads the sink it belongs to.
    ASSERT_TRUE(server.setDefaultSource("murla_test_mic"));
  }
  EXPECT_TRUE(reasons.waitFor("capture-device-disconnected"));

  observation.cancel();
  auto seen = reasons.size();
  PulseTestModule later("module-null-sink sink_name=murla_environment_late_sink");
  QTest::qWait(300);
  EXPECT_EQ(reasons.size(), seen);
}
