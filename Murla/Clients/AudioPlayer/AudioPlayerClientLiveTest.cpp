/*
 * Exercises the live player against real files and, where a sound server is available, a monitored
 * sink. The playback tests run play on a second thread because it blocks, while the test thread
 * measures what reaches the sink. The measured peaks show that sound really came out or ended, and
 * the returned End shows how the call saw it.
 */
#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "TestSupport/SinkMonitor.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStack.h"

namespace fs = std::filesystem;

namespace {

TEST(AudioPlayerClientLive, AFileThatIsNotThereOrNotAudioFailsAtOnce) {
  TemporaryHome home;
  std::ofstream(home.home() / "text.wav") << "not audio";
  const auto player = AudioPlayerClient::live();
  for (const fs::path& file : {home.home() / "missing.wav", home.home() / "text.wav"}) {
    auto played = player.play(file, std::stop_token());
    ASSERT_FALSE(played) << file;
    EXPECT_FALSE(played.error().description.empty());
  }
}

TEST(AudioPlayerClientLive, PlaysToTheEndOnTheDefaultOutput) {
  MURLA_REQUIRE_PULSE();
  TemporaryHome home;
  TestAudio::writeTone(home.home() / "tone.wav", 1.0);
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  EXPECT_LT(monitor.peakOver(0.1), 0.01f) << "the test sink is silent before";

  // The future is declared after the objects its lambda refers to. Its destructor waits for the
  // thread, so they outlive the playback even when an ASSERT returns early.
  auto playing = std::async(std::launch::async, [&] {
    return AudioPlayerClient::live().play(home.home() / "tone.wav", std::stop_token());
  });
  EXPECT_GT(monitor.peakOver(0.6), 0.2f) << "the tone reaches the sink";
  auto played = playing.get();
  ASSERT_TRUE(played) << played.error().description;
  EXPECT_EQ(*played, AudioPlayerClient::End::finished);
}

TEST(AudioPlayerClientLive, AStopEndsThePlaybackSoon) {
  MURLA_REQUIRE_PULSE();
  TemporaryHome home;
  TestAudio::writeTone(home.home() / "long.wav", 20.0);
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  std::stop_source stop;
  auto playing = std::async(std::launch::async, [&] {
    return AudioPlayerClient::live().play(home.home() / "long.wav", stop.get_token());
  });
  EXPECT_GT(monitor.peakOver(0.4), 0.2f);
  stop.request_stop();
  // A generous bound: far below the file's 20 s, so only a stop can end it in time.
  ASSERT_EQ(playing.wait_for(std::chrono::seconds(8)), std::future_status::ready);
  auto played = playing.get();
  ASSERT_TRUE(played) << played.error().description;
  EXPECT_EQ(*played, AudioPlayerClient::End::stopped);
  // The first window's peak is dropped on purpose, since audio already buffered may still sound
  // after play returns. Only the next window must be silent.
  monitor.peakOver(0.3);  // what was on its way out
  EXPECT_LT(monitor.peakOver(0.3), 0.01f) << "nothing plays after the stop";
}

}  // namespace
