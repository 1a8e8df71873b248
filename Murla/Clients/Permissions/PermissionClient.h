#pragma once
// The permission service: the state of the three permissions the application needs, requests for them,
// help for granting them, and the application's activation events (permissions are re-checked when the
// user comes back to the application).
//
// Every operation is a blocking call that may be made from any thread. Statuses are read fresh on each
// call; nothing is cached. No operation fails towards its caller.
#include <functional>

#include "MurlaCore/Permissions/AppActivation.h"
#include "MurlaCore/Permissions/PermissionStatus.h"
#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Shared/Subscription.h"

struct PermissionClient {
  using ActivationHandler = std::function<void(AppActivation)>;

  Operation<PermissionStatus()> microphoneStatus{"PermissionClient.microphoneStatus"};
  Operation<PermissionStatus()> accessibilityStatus{"PermissionClient.accessibilityStatus"};
  Operation<PermissionStatus()> inputMonitoringStatus{"PermissionClient.inputMonitoringStatus"};
  // Returns whether the permission is granted after asking.
  Operation<bool()> requestMicrophone{"PermissionClient.requestMicrophone"};
  Operation<void()> requestAccessibility{"PermissionClient.requestAccessibility"};
  Operation<bool()> requestInputMonitoring{"PermissionClient.requestInputMonitoring"};
  // Show how to grant the permission on this desktop; return once it is shown, without waiting for the user.
  Operation<void()> openMicrophoneSettings{"PermissionClient.openMicrophoneSettings"};
  Operation<void()> openAccessibilitySettings{"PermissionClient.openAccessibilitySettings"};
  Operation<void()> openInputMonitoringSettings{"PermissionClient.openInputMonitoringSettings"};
  // The one activation stream of the service. Events that arrive while nobody subscribes are kept and
  // handed, in order, to the next subscriber; each event is delivered once. The handler runs on the main
  // thread. Unimplemented: a subscription that never delivers.
  Operation<Subscription(ActivationHandler)> observeAppActivation{"PermissionClient.observeAppActivation"};
};
