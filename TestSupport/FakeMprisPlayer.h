#pragma once
// Tests: a media player on the session bus that speaks enough MPRIS (PlaybackStatus, Pause, Play) to be
// paused and resumed. It is served on a thread of its own, so a test may make blocking calls to it from
// the main thread. Link Qt6::DBus; needs a QCoreApplication.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

// Records the Pause and Play calls it receives and changes its status as a real player would; one that
// does not answer Pause refuses it with an error and keeps playing.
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

  // As the user would change it in the player itself.
  void setStatus(const QString& status) {
    std::lock_guard lock(mutex_);
    status_ = status;
  }

 private:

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
