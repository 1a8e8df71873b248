#include "Murla/App/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace {
constexpr char reopenMessage[] = "reopen\n";
constexpr int answerTimeoutMs = 2000;
}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {}
SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() {
  const auto folder = Storage::appSupportFolder();
  const QByteArray where = folder ? QByteArray::fromStdString(folder->string()) : QByteArray("no-data-folder");
  const auto digest = QCryptographicHash::hash(where, QCryptographicHash::Sha256).toHex().left(16);
  return QString("murla-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::waitForProcessToEnd(qint64 pid, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

// Asks a running instance to show itself; false when none answers.
bool SingleInstance::handOver() const {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(answerTimeoutMs)) return false;
  socket.write(reopenMessage);
  socket.waitForBytesWritten(answerTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::claim(std::function<void()> onReopen) {
  if (handOver()) return false;
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Another launch may have begun listening since we asked: it is the instance, not a leftover.
    if (handOver()) {
      server_.reset();
      return false;
    }
    // Nobody answered: a socket left behind by an instance that did not end cleanly.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_))
      MurlaLog::app().error("Failed to listen for later launches: %{public}s", server_->errorString().toStdString());
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, onReopen] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, onReopen] {
        // Only the one message is understood; anything else is ignored.
        if (socket->readAll().startsWith(QByteArray(reopenMessage).trimmed())) onReopen();
        socket->disconnectFromServer();
      });
    }
  });
  return true;
}
