#include "Murla/Clients/MediaControl/MediaControl.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>
#include <mutex>

#include "TestSupport/CapturedLog.h"
#include "TestSupport/PulseTestModule.h"
#include "TestSupport/TestStack.h"

namespace {
// An MPRIS player on the session bus, served on a thread of its own so the test can make blocking calls.
// It records the Pause and Play calls it receives and changes its status as a real player would.
class FakeMprisPlayer : public QDBusVirtualObject {
 public:
  FakeMprisPlayer(const QString& name, const QString& status, bool answersPause = true)
      : name_(name), status_(status), answersPause_(answersPause) {
    thread_.start();
    moveToThread(&thread_);
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-") + name));
    connection_->registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), this);
    registered_ = connection_->registerService(QStringLiteral("org.mpris.MediaPlayer2.") + name);
  }
  ~FakeMprisPlayer() override {
    connection_->unregisterService(QStringLiteral("org.mpris.MediaPlayer2.") + name_);
    connection_->unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-") + name_);
    thread_.quit();
    thread_.wait();
  }

  bool registered() const { return registered_; }
  QString status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  int pauses() const { return pauses_; }
  int plays() const { return plays_; }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (message.interface() == QStringLiteral("org.freedesktop.DBus.Properties") && member == QStringLiteral("Get")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(status()))));
      return true;
    }
    if (member == QStringLiteral("Pause")) {
      ++pauses_;
      if (answersPause_) {
        setStatus(QStringLiteral("Paused"));
        connection.send(message.createReply());
      } else {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                                                 QStringLiteral("cannot pause")));
      }
      return true;
    }
    if (member == QStringLiteral("Play")) {
      ++plays_;
      setStatus(QStringLiteral("Playing"));
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  void setStatus(const QString& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }

  QString name_;
  mutable std::mutex mutex_;
  QString status_;
  bool answersPause_;
  std::atomic<int> pauses_ = 0;
  std::atomic<int> plays_ = 0;
  bool registered_ = false;
  QThread thread_;
  std::unique_ptr<QDBusConnection> connection_;
};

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
  EXPECT_EQ(result.pausedPlayers[0].busName, "org.mpris.MediaPlayer2.murlaplaying");
  EXPECT_EQ(playing.status(), QStringLiteral("Paused"));
  EXPECT_EQ(paused.pauses(), 0);
  EXPECT_TRUE(log.contains("Paused media players: murlaplaying"));
  EXPECT_FALSE(control.isMediaPlaying());

  control.resumeMedia(result);
  EXPECT_EQ(playing.status(), QStringLiteral("Playing"));
  EXPECT_EQ(playing.plays(), 1);
  EXPECT_EQ(paused.plays(), 0);
  EXPECT_EQ(paused.status(), QStringLiteral("Paused"));
  EXPECT_EQ(keys, 0);
}

TEST(MediaControl, nothingPlayingLeavesEverythingAlone) {
  MURLA_REQUIRE_SESSION_BUS();
  FakeMprisPlayer paused(QStringLiteral("murlaidle"), QStringLiteral("Paused"));
  int keys = 0;
  MediaControl control(configuration([&] { ++keys; }));
  PausedMedia result = control.pauseMedia();
  EXPECT_TRUE(result.empty());
  control.resumeMedia(result);
  EXPECT_EQ(paused.pauses() + paused.plays(), 0);
  EXPECT_EQ(keys, 0);
}

TEST(MediaControl, aPlayerThatRefusesPauseGetsTheMediaKeyBothWays) {
  MURLA_REQUIRE_SESSION_BUS();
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
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(stubborn.plays(), 0);
  EXPECT_TRUE(log.contains("Resuming media via media key"));
}

TEST(MediaControl, mutesTheDefaultOutputAndPutsItBack) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  PulseTestModule sink("module-null-sink sink_name=murla_media_test_sink");
  ASSERT_TRUE(sink.loaded());
  auto previousDefault = server.defaults()->sinkName;
  std::system("pactl set-default-sink murla_media_test_sink");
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
  std::system(("pactl set-default-sink " + previousDefault).c_str());
  control.restoreSystemOutput(*previous);
  auto after = server.sinkOutput("murla_media_test_sink");
  EXPECT_FALSE(after->muted);
  EXPECT_EQ(after->channelVolumes, volume);
}

TEST(MediaControl, anAlreadyMutedOutputStaysMuted) {
  MURLA_REQUIRE_PULSE();
  PulseAudioServer server;
  PulseTestModule sink("module-null-sink sink_name=murla_media_muted_sink");
  ASSERT_TRUE(sink.loaded());
  auto previousDefault = server.defaults()->sinkName;
  std::system("pactl set-default-sink murla_media_muted_sink");
  ASSERT_TRUE(server.setSinkMuted("murla_media_muted_sink", true));

  MediaControl control(configuration());
  auto previous = control.muteSystemOutput();
  std::system(("pactl set-default-sink " + previousDefault).c_str());
  ASSERT_TRUE(previous);
  control.restoreSystemOutput(*previous);
  EXPECT_EQ(server.sinkOutput("murla_media_muted_sink")->muted, true);
}
