/*
 * Tests the event monitor against a real server by causing device changes and waiting for the
 * matching events. The monitor's callback adds each event to an EventLog from the monitor's
 * threads, while the test thread waits on it with a time limit. The tests cover devices and
 * defaults changing, mute changes staying silent, and a private server that stops and returns.
 * Each log is declared before its monitor, so it is destroyed later and callbacks never reach a
 * dead log.
 */
#include "Murla/Platform/PulseAudio/PulseEventMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Murla/Platform/PulseAudio/PulseAudioServer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestStack.h"

namespace {
// Shared between the monitor's threads and the test thread; each access takes the mutex.
class EventLog {
 public:
  void add(PulseDeviceEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  bool waitFor(PulseDeviceEvent event) {
    std::unique_lock lock(mutex_);
    // Counts what is already in the log, so an event that came before the call is found at once.
    // It tests presence, not order, and gives up after ten seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return std::ranges::count(events_, event) > 0; });
  }
  std::vector<PulseDeviceEvent> snapshot() {
    // Returns a copy, so the test can loop over it while new events are still being added.
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PulseDeviceEvent> events_;
};
}  // namespace

TEST(PulseEventMonitor, reportsDevicesComingAndGoingAndDefaultChanges) {
  MURLA_REQUIRE_PULSE();
  EventLog log;
  auto monitor = PulseEventMonitor::start([&](PulseDeviceEvent event) { log.add(event); });
  ASSERT_TRUE(monitor) << monitor.error().message;

  {
    PulseTestModule sink("module-null-sink sink_name=murla_events_test_sink");
    ASSERT_TRUE(sink.loaded());
    EXPECT_TRUE(log.waitFor(PulseDeviceEvent::sinkAdded));
    EXPECT_TRUE(log.waitFor(PulseDeviceEvent::sourceAdded));  // the sink's monitor

    PulseAudioServer server;
    // The new sink's monitor serves as a second source, which makes a change of default possible
    // without real hardware.
    ASSERT_TRUE(server.setDefaultSource("murla_events_test_sink.monitor"));
    EXPECT_TRUE(log.waitFor(PulseDeviceEvent::defaultSourceChanged));
    ASSERT_TRUE(server.setDefaultSource("murla_test_mic"));
    // Done before the scope ends, so the removal events expected after it cannot be wiped out.
    log.clear();
  }
  EXPECT_TRUE(log.waitFor(PulseDeviceEvent::sinkRemoved));
  EXPECT_TRUE(log.waitFor(PulseDeviceEvent::sourceRemoved));
}

TEST(PulseEventMonitor, volumeChangesAreNotDeviceChanges) {
  MURLA_REQUIRE_PULSE();
  EventLog log;
  PulseAudioServer server;
  // Created before the monitor starts, so its own arrival is not among the events.
  PulseTestModule sink("module-null-sink sink_name=murla_events_quiet_sink");
  ASSERT_TRUE(sink.loaded());
  auto monitor = PulseEventMonitor::start([&](PulseDeviceEvent event) { log.add(event); });
  ASSERT_TRUE(monitor);
  ASSERT_TRUE(server.setSinkMuted("murla_events_quiet_sink", true));
  ASSERT_TRUE(server.setSinkMuted("murla_events_quiet_sink", false));
  // A device event after the mute changes proves they were seen and skipped.
  PulseTestModule marker("module-null-sink sink_name=murla_events_marker_sink");
  // The server sends events in order, so once the marker sink shows up, anything the earlier mute
  // changes caused is already in the log.
  ASSERT_TRUE(log.waitFor(PulseDeviceEvent::sinkAdded));
  for (auto event : log.snapshot())
    EXPECT_TRUE(event == PulseDeviceEvent::sinkAdded || event == PulseDeviceEvent::sourceAdded)
        << "unexpected event " << static_cast<int>(event);
}

TEST(PulseEventMonitor, followsTheServerWhenItGoesAwayAndComesBack) {
  MURLA_REQUIRE_PULSE();  // the private server needs the same programs as the test server
  TestAudio::PrivatePulseServer server;
  ASSERT_TRUE(server.running());
  // Set before the monitor starts and kept to the end of the test, because the reconnecting thread
  // connects by the same variable.
  TestAudio::ScopedEnvironment address("PULSE_SERVER", server.serverAddress());
  EventLog log;
  // Retries every 50 ms instead of the default second, which shortens the wait after the restart.
  auto monitor = PulseEventMonitor::start([&](PulseDeviceEvent event) { log.add(event); },
                                          std::chrono::milliseconds(50));
  ASSERT_TRUE(monitor) << monitor.error().message;

  server.stop();
  // Waiting here before the restart makes sure that the loss was noticed and that a later
  // serverBack belongs to it.
  EXPECT_TRUE(log.waitFor(PulseDeviceEvent::serverLost));
  server.start();
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(log.waitFor(PulseDeviceEvent::serverBack));

  // Subscribed again: a new device is seen.
  PulseTestModule sink("module-null-sink sink_name=murla_events_after_restart");
  ASSERT_TRUE(sink.loaded());
  EXPECT_TRUE(log.waitFor(PulseDeviceEvent::sinkAdded));
}
