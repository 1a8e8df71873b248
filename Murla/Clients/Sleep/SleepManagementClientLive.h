#pragma once
// The live sleep prevention service: at most one hold on the display's sleep, taken from the first
// inhibitor whose service exists (the screen saver on the session bus, then logind on the system bus).
// A refused or impossible hold is logged and otherwise ignored: the dictation goes on with sleep allowed.
// Its operations run one at a time on its own serial executor.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Murla/Clients/Sleep/SleepManagementClient.h"
#include "Murla/Platform/Power/SleepInhibitor.h"
#include "MurlaCore/Shared/SerialExecutor.h"

class SleepManagementClientLive {
 public:
  using Inhibitors = std::vector<std::unique_ptr<SleepInhibitor>>;
  // Inhibitors in order of preference.
  explicit SleepManagementClientLive(Inhibitors inhibitors);
  // The same, made on the service's executor by connect() or the first hold, whichever comes first:
  // connecting to the buses takes a while, and nothing asks for a hold before the first recording.
  explicit SleepManagementClientLive(std::function<Inhibitors()> makeInhibitors);
  ~SleepManagementClientLive();

  void preventSleep(const std::string& reason);
  void allowSleep();
  bool isHolding();
  // Makes the inhibitors now, off the caller's thread, so that the first hold does not wait for the buses
  // (the application does once its hotkey is live).
  void connect();

  // Over the desktop's session and system buses.
  static std::shared_ptr<SleepManagementClientLive> live();
  static SleepManagementClient record(std::shared_ptr<SleepManagementClientLive> service);

 private:
  // The inhibitors, made on first use.
  Inhibitors& inhibitors();

  std::function<Inhibitors()> makeInhibitors_;  // executor only; run once
  Inhibitors inhibitors_;                   // executor only
  std::unique_ptr<SleepHold> currentHold_;  // executor only
  SerialExecutor executor_{"SleepManagement"};
};
