/*
 * Runs the live environment against the test sound server and the session bus, to see that its
 * functions follow the settings of the moment. TestSettings keeps a value behind a lock, and the
 * environment reads it through a function, so a test can change it after the environment is made.
 * The last test gives the environment to a whole recorder and takes the microphone away.
 */
#include "Murla/Clients/AudioEnvironment/LiveRecordingEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/FakeMprisPlayer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestStack.h"

namespace {
// Settings a test changes between recordings.
struct TestSettings {
  std::mutex mutex;
  MurlaSettings value;

  void set(RecordingAudioBehavior behavior) {
    std::lock_guard lock(mutex);
    value.recordingAudioBehavior = behavior;
  }
  // The function captures this, so the TestSettings must outlive the environment. The null server
  // makes the environment open a connection of its own, and the default media key action does
  // nothing, so a test presses no real key.
  LiveRecordingEnvironmentOptions options(std::function<void()> mediaKey = [] {}) {
    return {[this] {
              std::lock_guard lock(mutex);
              return value;
            },
            nullptr, std::move(mediaKey)};
  }
};
}  // namespace

TEST(LiveRecordingEnvironment, pausesAPlayingPlayerForTheRecordingOnlyWhenAskedTo) {
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_PULSE();
  FakeMprisPlayer player(QStringLiteral("murlaenvplayer"), QStringLiteral("Playing"));
  ASSERT_TRUE(player.registered());
  TestSettings settings;
  auto environment = makeLiveRecordingEnvironment(settings.options());

  settings.set(RecordingAudioBehavior::doNothing);
  // An empty MediaRestore tests false: there is nothing to undo.
  EXPECT_FALSE(environment.quietOtherAudio());
  EXPECT_EQ(player.pauses(), 0);

  // The environment is not made again, so this also shows that the behavior is read at each call
  // and not kept from the start.
  settings.set(RecordingAudioBehavior::pauseMedia);
  MediaRestore restore = environment.quietOtherAudio();
  ASSERT_TRUE(restore);
  EXPECT_EQ(player.status(), QStringLiteral("Paused"));
  restore();
  EXPECT_EQ(player.status(), QStringLiteral("Playing"));
}

TEST(LiveRecordingEnvironment, mutingPutsTheOutputBackAfterwards) {
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_PULSE();
  // A second connection, so the mute is seen from outside the environment that sets it.
  PulseAudioServer server;
  TestSettings settings;
  settings.set(RecordingAudioBehavior::mute);
  auto environment = makeLiveRecordingEnvironment(settings.options());
  // The output must start unmuted, or the last check would say nothing about the restore.
  ASSERT_EQ(server.sinkOutput("murla_test_sink")->muted, false);

  MediaRestore restore = environment.quietOtherAudio();
  ASSERT_TRUE(restore);
  EXPECT_EQ(server.sinkOutput("murla_test_sink")->muted, true);
  restore();
  EXPECT_EQ(server.sinkOutput("murla_test_sink")->muted, false);
}

TEST(LiveRecordingEnvironment, choosesTheMicrophoneFromTheSettings) {
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_PULSE();
  PulseTestModule extra("module-null-sink sink_name=murla_env_choice_sink");
  ASSERT_TRUE(extra.loaded());
  TestSettings settings;
  // The monitor source of the null sink serves as a second microphone. It is named after the sink
  // with .monitor added.
  settings.value.selectedMicrophoneID = "murla_env_choice_sink.monitor";
  auto environment = makeLiveRecordingEnvironment(settings.options());

  EXPECT_EQ(environment.selectInputDevice(),
            (std::expected<std::optional<std::string>, std::string>("murla_env_choice_sink.monitor")));
  // Selecting a microphone also makes it the server's default source, not just the returned value.
  EXPECT_EQ(environment.defaultInputDevice(), "murla_env_choice_sink.monitor");
  // Leaves the monitor before its sink is unloaded, and gives the name check below a known
  // default.
  PulseAudioServer().setDefaultSource("murla_test_mic");
  EXPECT_EQ(environment.defaultInputDeviceName(), "MurlaTestMic");
  EXPECT_EQ(environment.describeDevice(environment.defaultOutputDevice()), "MurlaTestSink [murla_test_sink]");
}

// With the microphone gone the server's default source is the sink's monitor: a recording would take
// what the speakers play. The recorder refuses as it does without any microphone, says why, and keeps
// no capture armed on the monitor; with the microphone back it records again.
TEST(LiveRecordingEnvironment, aRecordingIsRefusedWhileTheDefaultIsAMonitorNobodyChose) {
  MURLA_REQUIRE_SESSION_BUS();
  MURLA_REQUIRE_PULSE();
  TestSettings settings;
  // Both modes must refuse in the same way, each with a recorder and environment of its own.
  for (bool superFast : {false, true}) {
    SCOPED_TRACE(superFast ? "super fast" : "standard");
    RecordingClientLive::Configuration configuration;
    configuration.superFastModeEnabled = [superFast] { return superFast; };
    configuration.environment = makeLiveRecordingEnvironment(settings.options());
    auto recorder = RecordingClientLive::make(std::move(configuration));
    {
      // Lasts until the end of the block; the microphone is back for the recording after it.
      WithoutTestMicrophone noMicrophone;
      ASSERT_TRUE(noMicrophone.removed());
      CapturedLog log;
      // Warming up must not start a capture on the monitor either, so the engine is checked both
      // here and after the refused start.
      recorder->warmUpRecorder();
      EXPECT_FALSE(recorder->isCaptureEngineRunning());
      const auto started = recorder->startRecording();
      ASSERT_FALSE(started.has_value());
      EXPECT_EQ(started.error().code, RecordingError::Code::captureUnavailable);
      EXPECT_FALSE(recorder->isCaptureEngineRunning());
      EXPECT_TRUE(log.contains("Not recording (startRecording): the default input Monitor of MurlaTestSink "
                               "[murla_test_sink.monitor] is the monitor of an output, not a microphone, and was "
                               "not chosen in the settings"));
    }
    // The checks from here on do not end the test when they fail, so cleanup is still reached.
    EXPECT_TRUE(recorder->startRecording().has_value());
    const auto file = recorder->stopRecording();
    EXPECT_TRUE(file.has_value());
    if (file) std::filesystem::remove(*file);
    recorder->cleanup();
  }
}

