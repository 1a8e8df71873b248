/*
 * Runs InputDevices against a real test sound server, and once against a socket path that leads
 * nowhere. Extra null sinks are loaded where a test needs another source, since each brings a
 * monitor source named after it. Calls are checked twice over: by their answer, and by the
 * server's state or the captured log. The tests change server-wide settings, so the fixture puts
 * the default source and its mute back after each one.
 */
#include "Murla/Clients/InputDevices/InputDevices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport/CapturedLog.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestStack.h"

namespace {
using Selection = std::expected<std::optional<std::string>, std::string>;

// The test server's default source is "murla_test_mic"; every test leaves it so.
class InputDevicesTest : public ::testing::Test {
 protected:
  // TearDown also runs after a test that was skipped for want of a server, hence the check before
  // the server is used. Without this reset, a default or mute left by one test would decide the
  // outcome of the next.
  void TearDown() override {
    if (TestStack::pulseMissing().empty()) {
      server->setDefaultSource("murla_test_mic");
      server->setSourceMuted("murla_test_mic", false);
    }
  }

  InputDevices devicesChoosing(std::optional<std::string> id) {
    // The choice is captured by value, so the returned object does not depend on the argument's
    // lifetime.
    return InputDevices(server, [id] { return id; });
  }

  // Shared with the devices under test, so the assertions read the same server that the code has
  // changed.
  std::shared_ptr<PulseAudioServer> server = std::make_shared<PulseAudioServer>();
};
}  // namespace

TEST_F(InputDevicesTest, listsMicrophonesButNotTheMonitorsOfOutputs) {
  MURLA_REQUIRE_PULSE();
  PulseTestModule extra("module-null-sink sink_name=murla_devices_list_sink");
  ASSERT_TRUE(extra.loaded());
  auto devices = devicesChoosing(std::nullopt);
  auto list = devices.availableInputDevices();
  EXPECT_NE(std::ranges::find(list, AudioInputDevice{"murla_test_mic", "MurlaTestMic"}), list.end());
  // The extra null sink guarantees at least one monitor that the list has to leave out.
  for (const auto& device : list) EXPECT_FALSE(device.id.ends_with(".monitor")) << device.id;
  EXPECT_EQ(devices.defaultInputDeviceName(), "MurlaTestMic");
  EXPECT_EQ(devices.defaultInputDevice(), "murla_test_mic");
  // The two default lookups must not be mixed up: this one gives a sink, the line before it a
  // source.
  EXPECT_EQ(devices.defaultOutputDevice(), "murla_test_sink");
  EXPECT_EQ(devices.describeDevice("murla_test_mic"), "MurlaTestMic [murla_test_mic]");
  // A sink name is not found among the sources, so this takes the second lookup in describeDevice.
  EXPECT_EQ(devices.describeDevice("murla_test_sink"), "MurlaTestSink [murla_test_sink]");
  EXPECT_EQ(devices.describeDevice("gone"), "unknown [gone]");
  EXPECT_EQ(devices.describeDevice(std::nullopt), "none");
}

TEST_F(InputDevicesTest, choosingAMicrophoneMakesItTheDefaultAndLeavesItSo) {
  MURLA_REQUIRE_PULSE();
  PulseTestModule extra("module-null-sink sink_name=murla_devices_choice_sink");
  ASSERT_TRUE(extra.loaded());
  const std::string chosen = "murla_devices_choice_sink.monitor";  // reachable although not listed
  auto devices = devicesChoosing(chosen);
  CapturedLog log;

  EXPECT_EQ(devices.selectInputDevice(), Selection(chosen));
  EXPECT_EQ(server->defaults()->sourceName, chosen);
  EXPECT_TRUE(log.contains("Switching input device from murla_test_mic to " + chosen));
  EXPECT_TRUE(log.contains("Selected input device set to " + chosen));

  // The second call finds the choice already in place: current equals selected, so it logs the
  // skip and sends no request to set the default.
  log.clear();
  EXPECT_EQ(devices.selectInputDevice(), Selection(chosen));
  EXPECT_TRUE(log.contains("Device " + chosen + " already set as default, skipping setInputDevice()"));
  EXPECT_FALSE(log.contains("Selected input device set to " + chosen));
}

TEST_F(InputDevicesTest, aMissingOrUnsetChoiceKeepsTheSystemDefault) {
  MURLA_REQUIRE_PULSE();
  // Each case ends on the same default; what differs is whether the log says that a choice was
  // dropped.
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    const char* expectedLine;  // nullptr: no line about the choice
  };
  const Case cases[] = {
      {"unplugged", "murla_unplugged_mic", "Selected device murla_unplugged_mic missing; using system default"},
      {"empty", "", nullptr},
      {"system default", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    auto devices = devicesChoosing(c.chosen);
    EXPECT_EQ(devices.selectInputDevice(), Selection("murla_test_mic"));
    EXPECT_EQ(server->defaults()->sourceName, "murla_test_mic");
    // Searches for the general wording rather than one device's line, so a stray "missing" message
    // also fails the two cases that expect none.
    bool missingLine = std::ranges::any_of(log.records(), [](const LogRecord& r) {
      return r.message.find("missing; using system default") != std::string::npos;
    });
    EXPECT_EQ(missingLine, c.expectedLine != nullptr);
    if (c.expectedLine) {
      EXPECT_TRUE(log.contains(c.expectedLine));
    }
    EXPECT_TRUE(log.contains("Using system default microphone"));
  }
}

TEST_F(InputDevicesTest, aMutedMicrophoneIsUnmutedBeforeRecording) {
  MURLA_REQUIRE_PULSE();
  PulseTestModule extra("module-null-sink sink_name=murla_devices_mute_sink");
  ASSERT_TRUE(extra.loaded());
  const std::string chosen = "murla_devices_mute_sink.monitor";
  // Both the chosen source and the default are muted, and they differ, so ensureInputUnmuted has
  // two candidates to clear.
  ASSERT_TRUE(server->setSourceMuted(chosen, true));
  ASSERT_TRUE(server->setSourceMuted("murla_test_mic", true));
  CapturedLog log;

  devicesChoosing(chosen).ensureInputUnmuted();
  EXPECT_EQ(server->sourceMuted(chosen), false);
  EXPECT_EQ(server->sourceMuted("murla_test_mic"), false);
  EXPECT_TRUE(log.contains("Input device " + chosen + " was muted at device level - automatically unmuted"));
  EXPECT_TRUE(log.contains("Input device murla_test_mic was muted at device level - automatically unmuted"));

  log.clear();
  devicesChoosing(chosen).ensureInputUnmuted();
  // Nothing is muted the second time, so both candidates are passed over without a log line.
  EXPECT_TRUE(log.records().empty());
}

// With its only microphone gone the server's default falls back to the sink's monitor: what the speakers
// play. That is refused, unless the user chose the monitor.
TEST_F(InputDevicesTest, aMonitorTheServerFellBackToIsRefusedButAChosenOneIsNot) {
  MURLA_REQUIRE_PULSE();
  WithoutTestMicrophone noMicrophone;
  ASSERT_TRUE(noMicrophone.removed());
  ASSERT_EQ(server->defaults()->sourceName, "murla_test_sink.monitor");
  // With no choice, and with a choice that is no longer present, the selection resolves to
  // nullopt, so both cases reach the monitor check with the server's fallback as the default.
  for (std::optional<std::string> chosen : {std::optional<std::string>(), std::optional<std::string>("murla_test_mic")}) {
    SCOPED_TRACE(chosen.value_or("system default"));
    const auto selected = devicesChoosing(chosen).selectInputDevice();
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error(), "the default input Monitor of MurlaTestSink [murla_test_sink.monitor] is the monitor "
                                "of an output, not a microphone, and was not chosen in the settings");
  }
  // Here the default equals the choice, and selectInputDevice returns before it looks at
  // isMonitor.
  EXPECT_EQ(devicesChoosing("murla_test_sink.monitor").selectInputDevice(), Selection("murla_test_sink.monitor"));
}

TEST(InputDevices, withoutAServerAnswersNothingAndLogs) {
  const char* previous = std::getenv("PULSE_SERVER");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = previous ? previous : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/murla-pulse-socket", 1);
  CapturedLog log;
  InputDevices devices(std::make_shared<PulseAudioServer>(), [] { return std::optional<std::string>("mic"); });
  EXPECT_TRUE(devices.availableInputDevices().empty());
  // An unreachable server gives a value holding nullopt, not the error kept for a refused monitor.
  EXPECT_EQ(devices.selectInputDevice(), Selection(std::nullopt));
  devices.ensureInputUnmuted();
  // The environment belongs to the whole process, so it is restored for the tests that follow, and
  // an unset variable is unset again rather than left empty.
  if (previous) setenv("PULSE_SERVER", saved.c_str(), 1);
  else unsetenv("PULSE_SERVER");
  EXPECT_TRUE(log.contains("Selected device mic missing; using system default"));
}
