/*
 * Runs MediaControl against the session bus and a PulseAudio server, with fake players and null
 * sinks made by each test. A callback replaces the media key, so no key reaches the desktop and
 * its count shows whether the fallback ran. The player tests need a bus on which nothing else is
 * playing, since pauseMedia would pause that player too and change the results.
 */
#include "Murla/Clients/MediaControl/MediaControl.h"

#include <gtest/gtest.h>

#include "TestSupport/CapturedLog.h"
#include "TestSupport/FakeMprisPlayer.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestStack.h"

namespace {
// A sink of the test's own, the default output until restoreDefault() or the end of the test.
class DefaultTestSink {
 public:
  // Members are initialised in declaration order: the sink is loaded, the current default is
  // remembered, and only then does the body switch. Reading the default after the switch would
  // record the test's own sink.
  explicit DefaultTestSink(const std::string& name)
      : module_("module-null-sink sink_name=" + name), previous_(PulseAudioServer().defaults()->sinkName) {
    std::system(("pactl set-default-sink " + name).c_str());
  }
  // Runs before module_ is destroyed, so the default moves away while the sink still exists. After
  // an explicit restoreDefault() it just sets the same name again.
  ~DefaultTestSink() { restoreDefault(); }
  void restoreDefault() { std::system(("pactl set-default-sink " + previous_).c_str()); }
  bool loaded() const { return module_.loaded(); }

 private:
  PulseTestModule module_;
  std::string previous_;
};

// The default callback does nothing but is still set: an empty one would make MediaControl build
// the session's key back end.
MediaControl::Configuration configuration(std::function<void()> mediaKey = [] {}) {
  return {std::make_shared<PulseAudioServer>(), std::move(mediaKey)};
}
}  // namespace

TEST(MediaControl, pausesThePlayingPlayersAndResumesExactlyThose) {
  MURLA_REQUIRE_SESSION_BUS();
  FakeMprisPlayer playing(QStringLiteral("murlaplaying"), QStringLiteral("Playing"));
  FakeMprisPlayer paused(QStringLiteral("murlapaused"), QStringLiteral("Paused"));
  ASSERT_TRUE(playing.registered() && paused.registered());
  int keys = 0;
  MediaControl control(configuration([&] { ++keys; }));
  CapturedLog log;

  PausedMedia result = control.pauseMedia();
  ASSERT_EQ(result.pausedPlayers.size(), 1u);
  // The result carries the full bus name, while the log line below uses the short one.
  EXPECT_EQ(result.pausedPlayers[0].busName, "org.mpris.MediaPlayer2.murlaplaying");
  EXPECT_EQ(playing.status(), QStringLiteral("Paused"));
  // The status would read "Paused" even if a needless Pause had been sent; only the call count
  // tells the two apart.
  EXPECT_EQ(paused.pauses(), 0);
  EXPECT_TRUE(log.contains("Paused media players: murlaplaying"));
  EXPECT_FALSE(control.isMediaPlaying());

  control.resumeMedia(result);
  EXPECT_EQ(playing.status(), QStringLiteral("Playing"));
  EXPECT_EQ(playing.plays(), 1);
  EXPECT_EQ(paused.plays(), 0);
  EXPECT_EQ(paused.status(), QStringLiteral("Paused"));
  // Checked last, so it covers both the pause and the resume.
  EXPECT_EQ(keys, 0);
}

TEST(MediaControl, aPlayerTheUserStoppedMeanwhileIsNotStartedAgain) {
  MURLA_REQUIRE_SESSION_BUS();
  FakeMprisPlayer playing(QStringLiteral("murlausersplayer"), QStringLiteral("Playing"));
  MediaControl control(configuration());
  PausedMedia result = control.pauseMedia();
  ASSERT_EQ(result.pausedPlayers.size(), 1u);
  // Plays the user's part between the two calls: resumeMedia reads "Stopped" instead of "Paused"
  // and skips the player.
  playing.setStatus(QStringLiteral("Stopped"));
  control.resumeMedia(result);
  EXPECT_EQ(playing.plays(), 0);
  EXPECT_EQ(playing.status(), QStringLiteral("Stopped"));
}

TEST(MediaControl, nothingPlayingLeavesEverythingAlone) {
  MURLA_REQUIRE_SESSION_BUS();
  FakeMprisPlayer paused(QStringLiteral("murlaidle"), QStringLiteral("Paused"));
  int keys = 0;
  MediaControl control(configuration([&] { ++keys; }));
  PausedMedia result = control.pauseMedia();
  EXPECT_TRUE(result.empty());
  // With no players and no key posted, neither branch of resumeMedia applies.
  control.resumeMedia(result);
  EXPECT_EQ(paused.pauses() + paused.plays(), 0);
  EXPECT_EQ(keys, 0);
}

TEST(MediaControl, aPlayerThatRefusesPauseGetsTheMediaKeyBothWays) {
  MURLA_REQUIRE_SESSION_BUS();
  // Its status stays "Playing" after the failed pause, which is what makes pauseMedia turn to the
  // key.
  FakeMprisPlayer stubborn(QStringLiteral("murlastubborn"), QStringLiteral("Playing"), /*answersPause=*/false);
  int keys = 0;
  MediaControl control(configuration([&] { ++keys; }));
  CapturedLog log;

  PausedMedia result = control.pauseMedia();
  EXPECT_TRUE(result.pausedPlayers.empty());
  EXPECT_TRUE(result.didPauseMedia);
  EXPECT_EQ(keys, 1);
  EXPECT_TRUE(log.contains("Paused media via media key fallback"));

  control.resumeMedia(result);
  // One key for the pause and one for the resume. The player gets no Play call, as it never
  // entered pausedPlayers.
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(stubborn.plays(), 0);
  EXPECT_TRUE(log.contains("Resuming media via media key"));
}

TEST(MediaControl, mutesTheDefaultOutputAndPutsItBack) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  DefaultTestSink sink("murla_media_test_sink");
  ASSERT_TRUE(sink.loaded());
  // One value for each channel the sink has. 40000 differs from the later 65536, so a volume that
  // was not put back is noticed.
  std::vector<std::uint32_t> volume(server.sinkOutput("murla_media_test_sink")->channelVolumes.size(), 40000);
  ASSERT_TRUE(server.setSinkVolume("murla_media_test_sink", volume));

  MediaControl control(configuration());
  auto previous = control.muteSystemOutput();
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->sinkName, "murla_media_test_sink");
  EXPECT_FALSE(previous->muted);
  EXPECT_EQ(server.sinkOutput("murla_media_test_sink")->muted, true);

  // A volume change while muted is undone too, on that output even after the default moved on.
  std::vector<std::uint32_t> louder(volume.size(), 65536);
  ASSERT_TRUE(server.setSinkVolume("murla_media_test_sink", louder));
  sink.restoreDefault();
  // Another output is the default by now, so only the sink name kept in previous leads back to
  // this one.
  control.restoreSystemOutput(*previous);
  auto after = server.sinkOutput("murla_media_test_sink");
  EXPECT_FALSE(after->muted);
  EXPECT_EQ(after->channelVolumes, volume);
}

TEST(MediaControl, anAlreadyMutedOutputStaysMuted) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  DefaultTestSink sink("murla_media_muted_sink");
  ASSERT_TRUE(sink.loaded());
  // Muted before the control reads the state, so the saved flag is true and the restore must write
  // it back rather than simply unmute.
  ASSERT_TRUE(server.setSinkMuted("murla_media_muted_sink", true));

  MediaControl control(configuration());
  auto previous = control.muteSystemOutput();
  sink.restoreDefault();
  ASSERT_TRUE(previous);
  control.restoreSystemOutput(*previous);
  EXPECT_EQ(server.sinkOutput("murla_media_muted_sink")->muted, true);
}
