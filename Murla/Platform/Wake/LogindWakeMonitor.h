#pragma once
// Tells when the computer has woken from sleep: logind's PrepareForSleep(false) signal on the system bus.
//
// The callback runs on the application's main thread (the thread of the QCoreApplication, whose event loop
// must run); it should only post work elsewhere. After the monitor is destroyed the callback is never
// called again. start may be called from any thread; without a system bus it answers nothing.
#include <functional>
#include <memory>

class LogindWakeReceiver;

class LogindWakeMonitor {
 public:
  static std::unique_ptr<LogindWakeMonitor> start(std::function<void()> woke);
  ~LogindWakeMonitor();
  LogindWakeMonitor(const LogindWakeMonitor&) = delete;
  LogindWakeMonitor& operator=(const LogindWakeMonitor&) = delete;

 private:
  explicit LogindWakeMonitor(LogindWakeReceiver* receiver);
  LogindWakeReceiver* receiver_;  // lives on the main thread; deleted there
};
