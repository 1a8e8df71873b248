/*
 * Keeps at most one sleep inhibition and, once constructed, touches it and the inhibitors only in
 * jobs on executor_, so no lock is needed. preventSleep drops the current hold, then walks the
 * inhibitors in order and keeps the first hold it is given. The inhibitors may be made late, by
 * whichever of connect() and preventSleep first reaches inhibitors(). record() wraps one shared
 * service in the client's two operations, whose closures keep it alive.
 */
#include "Murla/Clients/Sleep/SleepManagementClientLive.h"

#include <QDBusConnection>

#include <utility>

#include "Murla/Platform/Power/DBusInhibitors.h"
#include "MurlaCore/Logging/MurlaLog.h"

SleepManagementClientLive::SleepManagementClientLive(Inhibitors inhibitors) : inhibitors_(std::move(inhibitors)) {}

SleepManagementClientLive::SleepManagementClientLive(std::function<Inhibitors()> makeInhibitors)
    : makeInhibitors_(std::move(makeInhibitors)) {}

SleepManagementClientLive::Inhibitors& SleepManagementClientLive::inhibitors() {
  // Empties the factory before calling it, so later calls skip this line and return the inhibitors
  // already made. Call only from a job on executor_.
  if (makeInhibitors_) inhibitors_ = std::exchange(makeInhibitors_, nullptr)();
  return inhibitors_;
}

void SleepManagementClientLive::connect() {
  executor_.post([this] { inhibitors(); });
}

SleepManagementClientLive::~SleepManagementClientLive() {
  // Waits for the job, so the hold is released before any member is destroyed.
  executor_.run([this] { currentHold_.reset(); });
}

void SleepManagementClientLive::preventSleep(const std::string& reason) {
  executor_.run([&] {
    // Released before the new one is asked for, so holds never pile up.
    currentHold_.reset();
    for (const auto& inhibitor : inhibitors()) {
      auto hold = inhibitor->inhibit(reason);
      if (hold) {
        currentHold_ = std::move(*hold);
        MurlaLog::app().info("Sleep inhibited through %{public}s", std::string(inhibitor->serviceName()));
        return;
      }
      // A refusal ends the search, while any other failure moves on to the next inhibitor.
      if (hold.error() == InhibitFailure::refused) return;
    }
    MurlaLog::app().notice("No service can keep the display awake; recording with sleep allowed");
  });
}

void SleepManagementClientLive::allowSleep() {
  executor_.run([this] { currentHold_.reset(); });
}

bool SleepManagementClientLive::isHolding() {
  return executor_.run([this] { return currentHold_ != nullptr; });
}

std::shared_ptr<SleepManagementClientLive> SleepManagementClientLive::live() {
  return std::make_shared<SleepManagementClientLive>(std::function<Inhibitors()>([] {
    Inhibitors inhibitors;
    inhibitors.push_back(std::make_unique<ScreenSaverInhibitor>(QDBusConnection::sessionBus()));
    inhibitors.push_back(std::make_unique<LogindInhibitor>(QDBusConnection::systemBus()));
    return inhibitors;
  }));
}

SleepManagementClient SleepManagementClientLive::record(std::shared_ptr<SleepManagementClientLive> service) {
  SleepManagementClient client;
  client.preventSleep = [service](std::string reason) { service->preventSleep(reason); };
  client.allowSleep = [service] { service->allowSleep(); };
  return client;
}
