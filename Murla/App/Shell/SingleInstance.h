#pragma once
// One running instance per user data folder. The first instance listens on a local socket (a file in the
// temporary folder that only its user may connect to); a later one finds it, asks it to show itself and
// ends. A relaunched instance first waits until the instance that started it has ended (see
// waitForProcessToEnd), so that it becomes the running one. Plain Unix sockets: no network library is
// loaded at start for this. GUI thread only.
#include <functional>
#include <memory>
#include <string>

#include <QString>

class QSocketNotifier;

class SingleInstance {
 public:
  // name: the socket's name, the same for every launch that should share one instance.
  explicit SingleInstance(QString name);
  // Stops listening and removes the socket file.
  ~SingleInstance();

  // True when this process is now the running instance (and will hear later launches through
  // onReopen); false when another instance answered and was asked to show itself.
  bool claim(std::function<void()> onReopen);

  // The socket name for the current user and data folder.
  static QString defaultName();
  // Waits until the process has ended, at most timeoutMs; answers whether it has.
  static bool waitForProcessToEnd(qint64 pid, int timeoutMs);

 private:
  enum class Listen { listening, anotherInstance, failed };
  bool handOver() const;
  Listen listen();
  void acceptLaunches();

  std::string folder_;  // the temporary folder, where the socket is
  std::string path_;
  int listening_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onReopen_;
};
