#pragma once
// The Qt object that receives logind's PrepareForSleep signal for LogindWakeMonitor (a QObject with a
// slot, as the bus needs one).
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

class LogindWakeReceiver : public QObject {
  Q_OBJECT
 public:
  explicit LogindWakeReceiver(std::function<void()> woke) : woke_(std::move(woke)) {}

  // Called before the receiver is left to be deleted later: no callback from then on.
  void detach();

 public Q_SLOTS:
  void prepareForSleep(bool starting);

 private:
  std::mutex mutex_;
  std::function<void()> woke_;
};
