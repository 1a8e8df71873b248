// The recording service with the live environment, against the PulseAudio test server and the session
// bus: devices, environment changes and media control as the service meets them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Murla/Clients/AudioEnvironment/LiveRecordingEnvironment.h"
#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeMprisPlayer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestStack.h"

namespace fs = std::filesystem;

namespace {
// Gives each test a service that records into a temporary folder, settings that can change while
// it runs, and a captured log to follow work that goes on after a call returns. make is left to
// the test, so that it can first check its requirements, load devices or edit the settings.
class RecordingServiceEnvironmentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service) service->cleanup();
    service.reset();
    // TearDown also runs for a test that was skipped, so the server is asked only if there is one.
    // The default source is shared by all tests and must not stay on a device that one of them
    // added.
    if (TestStack::pulseMissing().empty()) PulseAudioServer().setDefaultSource("murla_test_mic");
  }

  void make() {
    RecordingClientLive::Configuration c;
    c.superFastModeEnabled = [] { return false; };
    c.temporaryFolder = [this]() -> std::expected<fs::path, std::string> { return folder.path(); };
    c.environment = makeLiveRecordingEnvironment({[this] {
                                                    // The service may read the settings while the test
                                                    // edits them through change, so both take this lock,
                                                    // and the service gets a copy.
                                                    std::lock_guard lock(mutex);
                                                    return settings;
                                                  },
                                                  nullptr, [] {}});
    service = RecordingClientLive::make(std::move(c));
  }
  void change(const std::function<void(MurlaSettings&)>& edit) {
    std::lock_guard lock(mutex);
    edit(settings);
  }
  // The observers may be installed after make has returned. A test that causes device events waits
  // for this first, or the service could miss them.
  bool observing() {
    return eventually([&] { return log.contains("Installed recording environment observers"); });
  }

  TemporaryFolder folder{"murla-recording-environment"};
  std::mutex mutex;
  MurlaSettings settings;
  CapturedLog log;
  // Declared last and so destroyed first: its functions use the folder, the mutex and the settings
  // above.
  std::shared_ptr<RecordingClientLive> service;
};
}  // namespace

TEST_F(RecordingServiceEnvironmentTest, listsDevicesAndRecordsFromTheChosenMicrophone) {
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  PulseTestModule extra("module-null-sink sink_name=murla_service_choice_sink");
  ASSERT_TRUE(extra.loaded());
  make();
  auto devices = service->getAvailableInputDevices();
  EXPECT_NE(std::ranges::find(devices, AudioInputDevice{"murla_test_mic", "MurlaTestMic"}), devices.end());
  EXPECT_EQ(service->getDefaultInputDeviceName(), "MurlaTestMic");

  // Changed after the service was made, so the choice has to be read when the recording starts.
  change([](MurlaSettings& s) { s.selectedMicrophoneID = "murla_service_choice_sink.monitor"; });
  ASSERT_TRUE(service->startRecording());
  // Asks the server over a new connection, so the answer does not come from anything the service
  // remembers.
  EXPECT_EQ(PulseAudioServer().defaults()->sourceName, "murla_service_choice_sink.monitor");
  auto file = service->stopRecording();
  ASSERT_TRUE(file);
  fs::remove(*file);
  // The choice stays the system's default after the recording.
  EXPECT_EQ(PulseAudioServer().defaults()->sourceName, "murla_service_choice_sink.monitor");
}

TEST_F(RecordingServiceEnvironmentTest, deviceChangesAreDebouncedAndHeldBackWhileRecording) {
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  make();
  ASSERT_TRUE(observing());

  {
    // A sink with its monitor source: a burst of events, handled once.
    PulseTestModule plugged("module-null-sink sink_name=murla_service_plugged_sink");
    ASSERT_TRUE(plugged.loaded());
    ASSERT_TRUE(eventually([&] { return log.countContaining("Capture environment changed") >= 1; }));
    // A later change of its own: any second handling of the burst would come before it.
    ASSERT_TRUE(PulseAudioServer().setDefaultSource("murla_service_plugged_sink.monitor"));
    ASSERT_TRUE(eventually(
        [&] { return log.countContaining("Capture environment changed reason=default-input-changed") == 1; }));
    // One for the burst and one for the new default. Were each event handled by itself, the sink,
    // its monitor source and the default change would give at least three.
    EXPECT_EQ(log.countContaining("Capture environment changed"), 2);
    EXPECT_EQ(log.countContaining("activeRecording=false"), 2);
    // Back to the test microphone before recording, so that the sink unplugged below is not the
    // one being recorded from.
    ASSERT_TRUE(PulseAudioServer().setDefaultSource("murla_test_mic"));

    log.clear();
    ASSERT_TRUE(service->startRecording());
  }  // unplugged while recording
  ASSERT_TRUE(eventually([&] {
    return log.countContaining("Deferring capture restart until current recording stops reason=") >= 1;
  }));
  // While the recording runs the restart is only noted; a reason starting with deferred- would
  // mean it had already been applied.
  EXPECT_EQ(log.countContaining("Capture environment changed reason=deferred-"), 0);

  auto file = service->stopRecording();
  ASSERT_TRUE(file);
  fs::remove(*file);
  // However many events were held back, they end in one restart: the sink and its monitor source
  // go away as two events, yet the count is 1.
  EXPECT_TRUE(eventually([&] { return log.countContaining("Applying deferred capture restart reason=") == 1; }));
  EXPECT_TRUE(eventually([&] { return log.countContaining("Capture environment changed reason=deferred-") == 1; }));
}

TEST_F(RecordingServiceEnvironmentTest, aPlayingPlayerIsPausedForTheRecordingAndAPausedOneLeftAlone) {
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  FakeMprisPlayer playing(QStringLiteral("murlaserviceplaying"), QStringLiteral("Playing"));
  // Paused before the service starts, so resuming it afterwards would start music that the user
  // had stopped.
  FakeMprisPlayer paused(QStringLiteral("murlaservicepaused"), QStringLiteral("Paused"));
  ASSERT_TRUE(playing.registered() && paused.registered());
  change([](MurlaSettings& s) { s.recordingAudioBehavior = RecordingAudioBehavior::pauseMedia; });
  make();

  ASSERT_TRUE(service->startRecording());
  // Waited for, as the media step may finish after startRecording has returned.
  EXPECT_TRUE(eventually([&] { return playing.status() == QStringLiteral("Paused"); }));
  auto file = service->stopRecording();
  ASSERT_TRUE(file);
  fs::remove(*file);
  EXPECT_TRUE(eventually([&] { return playing.status() == QStringLiteral("Playing"); }));
  EXPECT_EQ(playing.plays(), 1);
  // Neither count can be negative, so a sum of 0 means the player got no pause and no play. The
  // status alone would miss a play followed by a pause.
  EXPECT_EQ(paused.pauses() + paused.plays(), 0);
  EXPECT_EQ(paused.status(), QStringLiteral("Paused"));
}

TEST_F(RecordingServiceEnvironmentTest, muteSilencesTheOutputForTheRecordingOnly) {
  MURLA_REQUIRE_PULSE();
  MURLA_REQUIRE_SESSION_BUS();
  PulseAudioServer server;
  // Taken before the recording, to compare the volumes with at the end.
  auto before = server.sinkOutput("murla_test_sink");
  ASSERT_TRUE(before);
  ASSERT_FALSE(before->muted);
  change([](MurlaSettings& s) { s.recordingAudioBehavior = RecordingAudioBehavior::mute; });
  make();

  ASSERT_TRUE(service->startRecording());
  EXPECT_TRUE(eventually([&] { return server.sinkOutput("murla_test_sink")->muted; }));
  auto file = service->stopRecording();
  ASSERT_TRUE(file);
  fs::remove(*file);
  EXPECT_TRUE(eventually([&] { return !server.sinkOutput("murla_test_sink")->muted; }));
  // Clearing the mute is not enough: the volume of each channel must also be what it was before
  // the recording.
  EXPECT_EQ(server.sinkOutput("murla_test_sink")->channelVolumes, before->channelVolumes);
}
