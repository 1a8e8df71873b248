#pragma once
// What the settings window follows while it is shown: events after which the list of input devices may
// have changed, and whether the application is the active one.
//
//   observeDeviceChanges      calls `changed` after a source came or went, a default device changed, the
//                             sound server came back, or the computer woke; on any thread. Destroying the
//                             subscription ends the calls. What cannot be observed is logged under
//                             "Settings" and left out.
//   observeAppDidBecomeActive calls `activated` on the main thread each time the application becomes active.
//   isApplicationActive       whether the application is active now; any thread.
#include <functional>

#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Shared/Subscription.h"

struct SettingsEnvironmentClient {
  Operation<Subscription(std::function<void()> changed)> observeDeviceChanges{
      "SettingsEnvironmentClient.observeDeviceChanges"};
  Operation<Subscription(std::function<void()> activated)> observeAppDidBecomeActive{
      "SettingsEnvironmentClient.observeAppDidBecomeActive"};
  Operation<bool()> isApplicationActive{"SettingsEnvironmentClient.isApplicationActive"};

  // Over the sound server's and logind's events and the Qt application's state. Create on the main
  // thread after the QGuiApplication.
  static SettingsEnvironmentClient live();
};
