#pragma once
// One running instance per user data folder. The running instance holds a lock on a file in the data
// folder for as long as it runs (the kernel lets go of it when the process ends, however it ends), so no
// second instance ever writes the same settings and history. It also listens on a local socket in a
// folder only its user can enter (the private runtime folder); a later launch finds the lock held, asks
// the running instance through that socket to show itself and ends. A socket that is not this user's
// is never trusted. A launch that finds the lock held but cannot reach the running instance does not
// run either: it says so and ends.
// A relaunched instance first waits until the instance that started it has ended (see
// waitForProcessToEnd), so that it becomes the running one. Plain Unix sockets and flock: no network
// library is loaded at start for this. GUI thread only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QString>

class QSocketNotifier;

class SingleInstance {
 public:
  enum class Claim {
    running,      // this process is the running instance now
    handedOver,   // another instance runs and was asked to show itself
    unreachable,  // another instance holds the lock but does not answer on its socket
  };

  // socket: where the running instance listens, in a folder of this user's alone. lock: the file in the
  // data folder that the running instance keeps locked. Either may be empty when it cannot be had (the
  // other then guards alone). reachFor: how long a launch that finds the lock held keeps asking the
  // socket (the running instance may have taken the lock and not be listening yet).
  SingleInstance(std::filesystem::path socket, std::filesystem::path lock,
                 std::chrono::milliseconds reachFor = std::chrono::seconds(2));
  // Stops listening, removes the socket file and lets go of the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The socket and the lock of the current user and data folder: "<private runtime folder>/<defaultName>"
  // and "<data folder>/instance.lock" (the data folder is made when missing).
  static SingleInstance forCurrentUser();

  // Makes this process the running instance (which then hears later launches through onReopen), or
  // finds the one that runs and asks it to show itself.
  Claim claim(std::function<void()> onReopen);

  const std::filesystem::path& socketPath() const { return path_; }
  const std::filesystem::path& lockPath() const { return lockPath_; }

  // The socket name for the current user and data folder.
  static QString defaultName();
  // Waits until the process has ended, at most timeoutMs; answers whether it has.
  static bool waitForProcessToEnd(qint64 pid, int timeoutMs);

 private:
  enum class Lock { held, heldElsewhere, unavailable };
  enum class Listen { listening, anotherInstance, failed };
  Lock takeLock();
  bool handOver() const;
  Listen listen(bool replace);
  void acceptLaunches();

  std::filesystem::path path_;
  std::filesystem::path lockPath_;
  std::chrono::milliseconds reachFor_;
  int lock_ = -1;
  int listening_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onReopen_;
  mutable bool refusalLogged_ = false;  // a socket that is not ours is reported once
};
