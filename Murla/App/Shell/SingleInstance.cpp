#include "Murla/App/Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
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

SingleInstance::SingleInstance(std::filesystem::path socket, std::filesystem::path lock,
                               std::chrono::milliseconds reachFor)
    : path_(std::move(socket)), lockPath_(std::move(lock)), reachFor_(reachFor) {}

SingleInstance::~SingleInstance() {
  notifier_.reset();
  if (listening_ >= 0) {
    ::close(listening_);
    ::unlink(path_.c_str());
  }
  if (lock_ >= 0) ::close(lock_);  // lets go of the lock, after the socket is gone
}

SingleInstance SingleInstance::forCurrentUser() {
  std::filesystem::path socket;
  std::filesystem::path lock;
  if (auto folder = PrivateTempDirectory::path()) socket = *folder / defaultName().toStdString();
  else MurlaLog::app().error("No private folder for the instance socket: %{public}s", folder.error().message());
  if (auto data = Storage::appSupportFolder()) lock = *data / "instance.lock";
  else MurlaLog::app().error("No data folder for the instance lock: %{public}s", data.error().message());
  return SingleInstance(std::move(socket), std::move(lock));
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

// flock, not a lock record: it belongs to the open file, so the kernel lets go of it when the process
// ends however it ends, and two opens of the file in one process exclude each other as two processes do.
// The descriptor is not inherited by programs we start (a relaunched instance among them).
SingleInstance::Lock SingleInstance::takeLock() {
  if (lockPath_.empty()) return Lock::unavailable;
  if (lock_ < 0) {
    lock_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (lock_ < 0) {
      MurlaLog::app().error("Cannot open the instance lock %{public}s: %{public}s", lockPath_.string(),
                            std::strerror(errno));
      return Lock::unavailable;
    }
  }
  if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) return Lock::held;
  if (errno == EWOULDBLOCK) return Lock::heldElsewhere;
  MurlaLog::app().error("Cannot lock %{public}s: %{public}s", lockPath_.string(), std::strerror(errno));
  ::close(lock_);
  lock_ = -1;
  return Lock::unavailable;
}

// Asks a running instance to show itself; false when none answers. Only a socket of this user, listened
// on by a process of this user, is asked: anyone else's could pretend to be the running instance.
bool SingleInstance::handOver() const {
  sockaddr_un address;
  if (path_.empty() || !addressFor(path_.string(), address)) return false;
  struct stat file {};
  if (::lstat(path_.c_str(), &file) != 0) return false;
  const bool ours = S_ISSOCK(file.st_mode) && file.st_uid == ::geteuid();
  if (!ours) {
    if (!refusalLogged_)
      MurlaLog::app().error("Not asking %{public}s to show itself: it is not a socket of this user", path_.string());
    refusalLogged_ = true;
    return false;
  }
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
  ucred peer{};
  socklen_t peerLength = sizeof(peer);
  if (connected && (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.uid != ::geteuid())) {
    if (!refusalLogged_)
      MurlaLog::app().error("Not asking %{public}s to show itself: another user listens there", path_.string());
    refusalLogged_ = true;
    connected = false;
  }
  if (connected) {
    pollfd writable{socket, POLLOUT, 0};
    if (::poll(&writable, 1, answerTimeoutMs) == 1)
      (void)::send(socket, reopenMessage, sizeof(reopenMessage) - 1, MSG_NOSIGNAL);
  }
  ::close(socket);
  return connected;
}

// Binds the socket under a name of its own, makes it ours only and then puts it in place. Holding the
// lock, this process is the instance: whatever is at the path (a socket an instance that did not end
// cleanly left behind, or anything else) is replaced. Without the lock the socket is linked into place,
// which fails where a socket is already, which may be a running instance's.
SingleInstance::Listen SingleInstance::listen(bool replace) {
  sockaddr_un address;
  std::string folder = path_.parent_path().string() + "/murla-instance-XXXXXX";
  if (path_.empty() || !addressFor(path_.string(), address) || !::mkdtemp(folder.data())) return Listen::failed;
  const std::string bound = folder + "/socket";
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un boundAddress;
  Listen result = socket >= 0 && addressFor(bound, boundAddress) &&
                          ::bind(socket, reinterpret_cast<const sockaddr*>(&boundAddress), sizeof(boundAddress)) == 0 &&
                          ::chmod(bound.c_str(), S_IRUSR | S_IWUSR) == 0 && ::listen(socket, SOMAXCONN) == 0
                      ? Listen::listening
                      : Listen::failed;
  if (result == Listen::listening && replace) {
    if (::rename(bound.c_str(), path_.c_str()) != 0) result = Listen::failed;
  } else if (result == Listen::listening && ::link(bound.c_str(), path_.c_str()) != 0) {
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

SingleInstance::Claim SingleInstance::claim(std::function<void()> onReopen) {
  Lock lock = takeLock();
  // The instance that holds the lock may not be listening yet: it is asked for a while.
  const QDeadlineTimer deadline(static_cast<qint64>(reachFor_.count()));
  while (lock == Lock::heldElsewhere) {
    if (handOver()) return Claim::handedOver;
    if (deadline.hasExpired()) {
      MurlaLog::app().error("Another instance holds %{public}s but does not answer at %{public}s",
                            lockPath_.string(), path_.string());
      return Claim::unreachable;
    }
    QThread::msleep(50);
    lock = takeLock();
  }
  if (lock == Lock::unavailable && handOver()) return Claim::handedOver;
  switch (listen(lock == Lock::held)) {
    case Listen::anotherInstance: return Claim::handedOver;
    case Listen::failed:
      // With the lock, later launches still find this instance running; they cannot reach it.
      MurlaLog::app().error("Failed to listen for later launches at %{public}s", path_.string());
      return Claim::running;
    case Listen::listening: break;
  }
  MurlaLog::app().debug("Listening for later launches at %{public}s", path_.string());
  onReopen_ = std::move(onReopen);
  notifier_ = std::make_unique<QSocketNotifier>(listening_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { acceptLaunches(); });
  return Claim::running;
}
