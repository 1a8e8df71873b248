#pragma once
// One running instance per user data folder. The first instance listens on a local socket; a later one
// finds it, asks it to show itself and ends. A relaunched instance first waits until the instance that
// started it has ended (see waitForProcessToEnd), so that it becomes the running one.
#include <functional>
#include <memory>

#include <QLocalServer>
#include <QString>

class SingleInstance {
 public:
  // name: the socket's name, the same for every launch that should share one instance.
  explicit SingleInstance(QString name);
  ~SingleInstance();

  // True when this process is now the running instance (and will hear later launches through
  // onReopen); false when another instance answered and was asked to show itself.
  bool claim(std::function<void()> onReopen);

  // The socket name for the current user and data folder.
  static QString defaultName();
  // Waits until the process has ended, at most timeoutMs; answers whether it has.
  static bool waitForProcessToEnd(qint64 pid, int timeoutMs);

 private:
  bool handOver() const;

  QString name_;
  std::unique_ptr<QLocalServer> server_;
};
