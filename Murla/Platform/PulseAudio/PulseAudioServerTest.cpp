/*
 * Integration tests for PulseAudioServer, run against a real PulseAudio server. Each test makes
 * its own PulseAudioServer, calls it and then reads the state back through the same object, so a
 * setter is judged by what the server reports afterwards. Tests that change a device first load a
 * null sink of their own, and those that stop or freeze the server start a private one and point
 * PULSE_SERVER at it. PULSE_SERVER must be set before the first call on the object under test,
 * because libpulse reads it when connecting.
 */
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"

#include <gtest/gtest.h>
#include <pulse/def.h>

#include <algorithm>
#include <csignal>

#include "TestSupport/ChildProcesses.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/KilledTest.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestStack.h"

namespace {
const PulseSource* find(const std::vector<PulseSource>& sources, const std::string& name) {
  // The projection compares only the name field. The returned pointer points into the caller's
  // vector, so it is valid only while that vector lives unchanged.
  auto it = std::ranges::find(sources, name, &PulseSource::name);
  return it == sources.end() ? nullptr : &*it;
}
}  // namespace

TEST(PulseAudioServer, listsMicrophonesAndMonitorsWithTheirDefaults) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  auto sources = server.sources();
  ASSERT_TRUE(sources) << sources.error().message;
  const PulseSource* mic = find(*sources, "murla_test_mic");
  ASSERT_NE(mic, nullptr);
  EXPECT_FALSE(mic->isMonitor);
  EXPECT_EQ(mic->description, "MurlaTestMic");
  // PulseAudio gives each sink a monitor source named after it with ".monitor" added, so the sink
  // murla_test_sink must appear here as a source too.
  const PulseSource* monitor = find(*sources, "murla_test_sink.monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(monitor->isMonitor);

  auto defaults = server.defaults();
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_EQ(defaults->sourceName, "murla_test_mic");
  EXPECT_EQ(defaults->sinkName, "murla_test_sink");
}

TEST(PulseAudioServer, setsTheDefaultSourceAndASourcesMute) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  PulseTestModule extra("module-null-sink sink_name=murla_server_test_sink");
  ASSERT_TRUE(extra.loaded());

  ASSERT_TRUE(server.setDefaultSource("murla_server_test_sink.monitor"));
  EXPECT_EQ(server.defaults()->sourceName, "murla_server_test_sink.monitor");
  // Puts back the default that other tests in this file expect, murla_test_mic. It also proves
  // that a second change takes effect and not just the first.
  ASSERT_TRUE(server.setDefaultSource("murla_test_mic"));
  EXPECT_EQ(server.defaults()->sourceName, "murla_test_mic");

  ASSERT_TRUE(server.setSourceMuted("murla_server_test_sink.monitor", true));
  // The result is compared with a plain bool: a failed read holds no value and so equals neither
  // true nor false, and fails the check like a wrong answer.
  EXPECT_EQ(server.sourceMuted("murla_server_test_sink.monitor"), true);
  ASSERT_TRUE(server.setSourceMuted("murla_server_test_sink.monitor", false));
  EXPECT_EQ(server.sourceMuted("murla_server_test_sink.monitor"), false);
}

TEST(PulseAudioServer, readsAndRestoresASinksOutputState) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  PulseTestModule extra("module-null-sink sink_name=murla_server_test_out");
  ASSERT_TRUE(extra.loaded());

  auto before = server.sinkOutput("murla_server_test_out");
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_FALSE(before->muted);
  // An empty list would make the volume checks below compare nothing with nothing and pass.
  ASSERT_FALSE(before->channelVolumes.empty());

  // One value for each channel the sink reported, each half of PA_VOLUME_NORM (65536). A stereo
  // sink gets {32768, 32768}.
  std::vector<std::uint32_t> half(before->channelVolumes.size(), 32768);
  ASSERT_TRUE(server.setSinkVolume("murla_server_test_out", half));
  ASSERT_TRUE(server.setSinkMuted("murla_server_test_out", true));
  auto changed = server.sinkOutput("murla_server_test_out");
  EXPECT_TRUE(changed->muted);
  EXPECT_EQ(changed->channelVolumes, half);

  // Writes back the exact values read at the start, so the final comparison shows that a saved
  // state survives the round trip without rounding.
  ASSERT_TRUE(server.setSinkVolume("murla_server_test_out", before->channelVolumes));
  ASSERT_TRUE(server.setSinkMuted("murla_server_test_out", false));
  auto after = server.sinkOutput("murla_server_test_out");
  EXPECT_FALSE(after->muted);
  EXPECT_EQ(after->channelVolumes, before->channelVolumes);
}

TEST(PulseAudioServer, unknownDevicesFailWithoutDisturbingTheConnection) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  EXPECT_FALSE(server.sourceMuted("murla_no_such_source"));
  EXPECT_FALSE(server.setDefaultSource("murla_no_such_source"));
  EXPECT_FALSE(server.setSourceMuted("murla_no_such_source", false));
  EXPECT_FALSE(server.sinkOutput("murla_no_such_sink"));
  EXPECT_FALSE(server.setSinkMuted("murla_no_such_sink", true));
  // After five refused calls the same object must still answer, and the default source must be
  // unchanged by the attempt to set an unknown one.
  EXPECT_EQ(server.defaults()->sourceName, "murla_test_mic");
}

// Needs no running server, so it has no MURLA_REQUIRE_PULSE and runs everywhere.
TEST(PulseAudioServer, failsWithoutAServer) {
  const char* previous = std::getenv("PULSE_SERVER");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = previous ? previous : "";
  setenv("PULSE_SERVER", "unix:/nonexistent/murla-pulse-socket", 1);
  PulseAudioServer server;
  auto sources = server.sources();
  auto defaults = server.defaults();
  // The environment is restored before the expectations. An unset variable is removed again and
  // not set to an empty text, which keeps the two cases apart for later tests.
  if (previous) setenv("PULSE_SERVER", saved.c_str(), 1);
  else unsetenv("PULSE_SERVER");
  EXPECT_FALSE(sources);
  EXPECT_FALSE(defaults);
}

TEST(PulseAudioServer, connectsAgainAfterTheServerCameBack) {
  MURLA_REQUIRE_PULSE();  // the private server needs the same programs as the test server
  TestAudio::PrivatePulseServer private_;
  ASSERT_TRUE(private_.running());
  TestAudio::ScopedEnvironment address("PULSE_SERVER", private_.serverAddress());
  PulseAudioServer server;
  // Makes the object connect while the server is up, so the later calls start from a connection
  // that was lost and not from one never made.
  ASSERT_TRUE(server.defaults());
  private_.stop();
  // This failing call must not leave the object stuck: the same object is asked again once the
  // server is back.
  EXPECT_FALSE(server.defaults());
  private_.start();
  auto defaults = server.defaults();
  ASSERT_TRUE(defaults) << defaults.error().message;
  EXPECT_EQ(defaults->sourceName, "private_mic");
}

TEST(PulseAudioServer, aServerThatStopsAnsweringFailsTheCallInsteadOfHoldingIt) {
  MURLA_REQUIRE_PULSE();
  TestAudio::PrivatePulseServer private_;
  ASSERT_TRUE(private_.running());
  TestAudio::ScopedEnvironment address("PULSE_SERVER", private_.serverAddress());
  PulseAudioServer server;
  ASSERT_TRUE(server.defaults());

  private_.freeze();
  // The result is kept and checked only after thaw, so a failed assertion cannot leave the test
  // with a frozen server.
  auto defaults = server.defaults();  // returns: that is the point
  private_.thaw();
  ASSERT_FALSE(defaults);
  EXPECT_EQ(defaults.error().code, PA_ERR_TIMEOUT);
  // The timed-out connection is given up, so this call succeeds only if the object makes a new one
  // to the thawed server.
  auto again = server.defaults();
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->sourceName, "private_mic");
}

// A test that crashes or is killed runs no destructor: the private server it started ends with it all the
// same, instead of running on after the whole run.
TEST(PulseAudioServer, aPrivateServerEndsWithATestThatIsKilled) {
  MURLA_REQUIRE_PULSE();
  // The killed test's files (its server's folder) go into this test's folder, removed afterwards.
  TemporaryFolder folder("murla-killed-test");
  TestAudio::ScopedEnvironment temporary("TMPDIR", folder.path().string());
  const auto started = startedByAKilledTest([] {
    // Allocated with new and never deleted, so that no destructor stops the server and only the
    // death of the test process can end it.
    auto* kept = new TestAudio::PrivatePulseServer;  // running when the test is killed
    return std::vector<pid_t>{kept->pid()};
  });
  ASSERT_EQ(started.size(), 1u);
  const pid_t server = started[0];
  // kill treats 0 and negative ids as process groups, so the id must be positive before it is used
  // below.
  ASSERT_GT(server, 0);
  const bool ended = eventually([&] { return ChildProcesses::hasEnded(server); });
  // Ends a server that outlived its test before the failure is reported, so that a failing run
  // leaves no process behind.
  if (!ended) kill(server, SIGKILL);
  EXPECT_TRUE(ended);
}
