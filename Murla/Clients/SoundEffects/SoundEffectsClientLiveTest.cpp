/*
 * Tests the sound service from its volume rule up to what arrives at the test sink. Since play
 * returns at once, tests make a blocking call such as preloadSounds or isEngineRunning before they
 * read the log. Audible results are measured as peaks and audible seconds by a SinkMonitor.
 * TestSettings supplies the two settings and can be changed between calls, as the service reads
 * them at each use.
 */
#include "Murla/Clients/SoundEffects/SoundEffectsClientLive.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstdio>
#include <thread>

#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "Murla/Platform/Resources/ApplicationResources.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/SinkMonitor.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestStack.h"

namespace {
// Settings a test changes while the service runs.
struct TestSettings {
  // Atomic because the test writes it while the service reads it on its executor.
  std::atomic<bool> enabled = true;
  std::atomic<double> volume = 0.2;
  SoundEffectsClientLive::Configuration configuration(
      std::function<std::optional<std::filesystem::path>(std::string_view, std::string_view)> resource =
          ApplicationResources::url) {
    // Holds a bare `this`, so a TestSettings must be declared before the service that uses it and
    // so outlive it.
    return {[this] { return SoundEffectsSettings{enabled, volume}; }, std::move(resource)};
  }
};

// Sounds of a steady level (a constant 0.5 for a second) under the effects' names, so that overlapping
// playbacks add up exactly and a cut-off one does not.
class SteadySounds {
 public:
  // 44100 mono samples at 44100 Hz make exactly one second per effect.
  SteadySounds() {
    std::vector<float> level(44100, 0.5f);
    for (auto effect : SoundEffects::allCases) {
      auto writer = AudioFileWriter::create(folder_ / (std::string(SoundEffects::rawValue(effect)) + ".mp3"), 44100, 1);
      if (writer) writer->write(level);
    }
  }
  std::optional<std::filesystem::path> operator()(std::string_view name, std::string_view extension) const {
    return folder_ / (std::string(name) + "." + std::string(extension));
  }

 private:
  TemporaryFolder folder_{"murla-sounds"};
};
}  // namespace

TEST(SoundEffectsClientLive, volumeFollowsTheSettingUpToTheCeiling) {
  struct Case {
    double setting;
    float expected;
  };
  // Above, at and below the ceiling, then zero, a negative value and NaN, which must come out as
  // silence.
  for (auto [setting, expected] : {Case{0.5, 0.2f}, Case{0.2, 0.2f}, Case{0.1, 0.1f}, Case{0.0, 0.0f},
                                   Case{-0.3, 0.0f}, Case{std::nan(""), 0.0f}}) {
    EXPECT_FLOAT_EQ(SoundEffectsClientLive::playbackVolume(setting), expected) << "setting " << setting;
  }
}

TEST(SoundEffectsClientLive, switchedOffPlaysNothingAndLogsNothing) {
  TestSettings settings;
  settings.enabled = false;
  SoundEffectsClientLive service(settings.configuration());
  CapturedLog log;
  // With effects on, this would log "not preloaded"; the setting is checked first.
  service.play(SoundEffect::startRecording);  // never loaded
  service.preloadSounds();                    // waits for the play
  EXPECT_TRUE(log.records().empty());
}

TEST(SoundEffectsClientLive, playingBeforeLoadingSaysSo) {
  TestSettings settings;
  SoundEffectsClientLive service(settings.configuration());
  CapturedLog log;
  service.play(SoundEffect::startRecording);
  // An unloaded sound is given up before the output is started, so this is false even where a
  // sound server runs.
  EXPECT_FALSE(service.isEngineRunning());  // waits for the play
  EXPECT_TRUE(log.contains("Requested sound startRecording not preloaded"));
}

// Goes through the application's own resource lookup, so a file that is absent or cannot be
// decoded fails here under its effect's name.
TEST(SoundEffectsClientLive, theSoundsAreOursAndDecode) {
  for (auto effect : SoundEffects::allCases) {
    auto path = ApplicationResources::url(SoundEffects::rawValue(effect), "mp3");
    ASSERT_TRUE(path) << SoundEffects::rawValue(effect);
    auto contents = readAudioFile(*path);
    ASSERT_TRUE(contents) << contents.error().message();
    EXPECT_GT(contents->durationSeconds(), 0.1);
    EXPECT_LT(contents->durationSeconds(), 0.5);
  }
}

TEST(SoundEffectsClientLive, aMissingSoundStaysSilentWhileTheOthersPlay) {
  MURLA_REQUIRE_PULSE();
  TestSettings settings;
  CapturedLog log;
  // Only "cancel" has no file; the other names go to the real resources.
  SoundEffectsClientLive service(settings.configuration([](std::string_view name, std::string_view extension) {
    return name == "cancel" ? std::nullopt : ApplicationResources::url(name, extension);
  }));
  service.preloadSounds();
  service.preloadSounds();  // loads once
  // The second preload returns early although one sound is missing, so the error is not repeated.
  EXPECT_EQ(log.count("Missing sound resource cancel.mp3"), 1);

  service.play(SoundEffect::cancel);
  service.play(SoundEffect::pasteTranscript);
  service.play(SoundEffect::cancel);
  // Waits for all three plays. Only pasteTranscript can have started the output, as both cancels
  // end at the lookup.
  EXPECT_TRUE(service.isEngineRunning());
  EXPECT_EQ(log.count("Requested sound cancel not preloaded"), 2);
  EXPECT_EQ(log.count("Requested sound pasteTranscript not preloaded"), 0);
}

TEST(SoundEffectsClientLive, switchingOffFirstStillLoadsAndLeavesTheOutputStopped) {
  MURLA_REQUIRE_PULSE();
  TestSettings settings;
  SoundEffectsClientLive service(settings.configuration());
  CapturedLog log;
  settings.enabled = false;
  service.setEnabled(false);
  EXPECT_FALSE(service.isEngineRunning());
  settings.enabled = true;
  // No setEnabled(true) came before: play starts the output itself.
  service.play(SoundEffect::stopRecording);  // loaded by setEnabled, so it plays
  EXPECT_TRUE(service.isEngineRunning());
  EXPECT_FALSE(log.contains("Requested sound stopRecording not preloaded"));
  settings.enabled = false;
  service.setEnabled(false);
  EXPECT_FALSE(service.isEngineRunning());
}

TEST(SoundEffectsClientLive, soundsReachTheOutputAtTheConfiguredVolume) {
  MURLA_REQUIRE_PULSE();
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  TestSettings settings;
  SoundEffectsClientLive service(settings.configuration());
  service.setEnabled(true);
  EXPECT_LT(monitor.peakOver(0.2), 0.01f);  // the test sink is silent before

  auto loudestOf = [&](double volume) {
    settings.volume = volume;
    service.play(SoundEffect::startRecording);
    // Listening well past the sound's end keeps it out of the next measurement.
    return monitor.peakOver(0.8);  // the sound is 0.26 s long
  };
  float full = loudestOf(0.2);
  float half = loudestOf(0.1);
  float above = loudestOf(0.9);
  std::printf("peaks at 0.2 / 0.1 / 0.9: %.4f %.4f %.4f\n", full, half, above);
  EXPECT_GT(full, 0.05f);
  // Comparing ratios takes the recording's own level out of the result: 0.1 / 0.2 is 0.5, and 0.9
  // is cut to 0.2, which gives 1.
  EXPECT_NEAR(half / full, 0.5, 0.1);
  EXPECT_NEAR(above / full, 1.0, 0.1);  // 0.2 is the ceiling

  settings.volume = 0.0;
  // The sound is still played at volume 0, only with nothing to hear.
  service.play(SoundEffect::startRecording);
  EXPECT_LT(monitor.peakOver(0.8), 0.01f);
}

TEST(SoundEffectsClientLive, replayingASoundRestartsItWhileDifferentSoundsOverlap) {
  MURLA_REQUIRE_PULSE();
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  SteadySounds sounds;
  TestSettings settings;
  // Passed by reference, so the temporary folder is not copied and has to outlive the service.
  SoundEffectsClientLive service(settings.configuration(std::cref(sounds)));
  service.setEnabled(true);
  EXPECT_LT(monitor.peakOver(0.2), 0.01f);

  service.play(SoundEffect::cancel);
  service.play(SoundEffect::cancel);
  // Two overlapping copies would peak at 0.2, and two in a row would last 2 seconds; a restart
  // gives 0.1 for about one.
  auto replayed = monitor.listen(1.5);
  EXPECT_NEAR(replayed.peak, 0.1f, 0.02f);  // 0.5 at volume 0.2, once
  EXPECT_NEAR(replayed.audibleSeconds, 1.0, 0.15);

  service.play(SoundEffect::cancel);
  service.play(SoundEffect::pasteTranscript);
  // Different voices add up: 0.1 + 0.1 = 0.2.
  float overlapping = monitor.peakOver(1.5);
  EXPECT_NEAR(overlapping, 0.2f, 0.03f);  // both at once

  service.play(SoundEffect::cancel);
  service.stop(SoundEffect::cancel);
  service.play(SoundEffect::pasteTranscript);
  service.stopAll();
  // Uncut, the sounds would be audible for about a second of this window.
  EXPECT_LT(monitor.listen(1.2).audibleSeconds, 0.3);  // at most a moment of each
}
