#include "Murla/App/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace {
constexpr char reopenMessage[] = "reopen\n";
constexpr int answerTimeoutMs = 2000;

// An address for `path`; false when the path is too long for one.
bool addressFor(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads what a later launch sent, then closes its connection: a reopen message calls onReopen; anything
// else is ignored.
void answerLaunch(int client, const std::function<void()>& onReopen, QObject* context) {
  auto* readable = new QSocketNotifier(client, QSocketNotifier::Read, context);
  QObject::connect(readable, &QSocketNotifier::activated, readable, [client, readable, onReopen] {
    char bytes[sizeof(reopenMessage)] = {};
    const ssize_t got = ::recv(client, bytes, sizeof(bytes) - 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (got > 0 && std::string_view(bytes, static_cast<size_t>(got)).starts_with("reopen")) onReopen();
    readable->setEnabled(false);
    ::close(client);
    readable->deleteLater();
  });
}
}  // namespace

SingleInstance::SingleInstance(QString name)
    : folder_(QDir::tempPath().toStdString()), path_(QDir(QDir::tempPath()).filePath(name).toStdString()) {}

SingleInstance::~SingleInstance() {
  notifier_.reset();
  if (listening_ < 0) return;
  ::close(listening_);
  ::unlink(path_.c_str());
}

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
  sockaddr_un address;
  if (!addressFor(path_, address)) return false;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return false;
  bool connected = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  if (!connected && errno == EAGAIN) {  // its queue of connections is full: wait a little for room
    pollfd writable{socket, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    connected = ::poll(&writable, 1, answerTimeoutMs) == 1 &&
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (connected) {
    pollfd writable{socket, POLLOUT, 0};
    if (::poll(&writable, 1, answerTimeoutMs) == 1)
      (void)::send(socket, reopenMessage, sizeof(reopenMessage) - 1, MSG_NOSIGNAL);
  }
  ::close(socket);
  return connected;
}

// Binds the socket in a folder of our own, where no one else can reach it, makes it ours only and then
// links it into place: a link fails where a socket is already, which may be a running instance's.
SingleInstance::Listen SingleInstance::listen() {
  sockaddr_un address;
  std::string folder = folder_ + "/murla-instance-XXXXXX";
  if (!addressFor(path_, address) || !::mkdtemp(folder.data())) return Listen::failed;
  const std::string bound = folder + "/socket";
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un boundAddress;
  Listen result = socket >= 0 && addressFor(bound, boundAddress) &&
                          ::bind(socket, reinterpret_cast<const sockaddr*>(&boundAddress), sizeof(boundAddress)) == 0 &&
                          ::chmod(bound.c_str(), S_IRUSR | S_IWUSR) == 0 && ::listen(socket, SOMAXCONN) == 0
                      ? Listen::listening
                      : Listen::failed;
  if (result == Listen::listening && ::link(bound.c_str(), path_.c_str()) != 0) {
    if (errno != EEXIST) {
      result = Listen::failed;
    } else if (handOver()) {
      result = Listen::anotherInstance;  // another launch has just begun listening: it is the instance
    } else if (::unlink(path_.c_str()) != 0 || ::link(bound.c_str(), path_.c_str()) != 0) {
      // Nobody answered: a socket left behind by an instance that did not end cleanly, now replaced.
      result = Listen::failed;
    }
  }
  ::unlink(bound.c_str());
  ::rmdir(folder.c_str());
  if (result != Listen::listening) {
    if (socket >= 0) ::close(socket);
    return result;
  }
  listening_ = socket;
  return result;
}

void SingleInstance::acceptLaunches() {
  while (true) {
    const int client = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return;
    answerLaunch(client, onReopen_, notifier_.get());
  }
}

bool SingleInstance::claim(std::function<void()> onReopen) {
  if (handOver()) return false;
  switch (listen()) {
    case Listen::anotherInstance: return false;
    case Listen::failed:
      MurlaLog::app().error("Failed to listen for later launches at %{public}s", path_);
      return true;
    case Listen::listening: break;
  }
  onReopen_ = std::move(onReopen);
  notifier_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { acceptLaunches(); });
  return true;
}
