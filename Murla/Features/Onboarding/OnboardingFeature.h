#pragma once
// The first-run onboarding: the sheet of three pages (Views/) that welcomes the user, asks for the
// permissions and offers Refine. Its actions:
//
//   completeFirstRun        the first run is over for good (the sheet's Skip and Done)
//   enableRefine            turn Refine on and fetch the default refine model (answered by the root
//                           feature, which holds the settings that do both)
//   requestMicrophone …     asks for one permission; Accessibility shows the coaching panel first. The
//                           request then asks for a check: the microphone once, the other two ten times,
//                           one second apart, as the user answers them elsewhere
//   checkPermissions        the permissions page came on screen, or a request asks again: answered by the
//                           root feature, which reads the three statuses
//
// The state is what the pages show of the rest of the application: the permission statuses the root
// feature keeps, the refine model download of the settings (whichever part of the application started
// it) and the shared settings. The root derives it from its own state (AppFeature::onboardingState); the
// reducer changes nothing of it but the shared settings.
#include <optional>
#include <string>
#include <variant>

#include "MurlaCore/Permissions/PermissionStatus.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Store/Effect.h"

struct OnboardingFeature {
  struct State {
    PermissionStatus microphonePermission = PermissionStatus::notDetermined;
    PermissionStatus accessibilityPermission = PermissionStatus::notDetermined;
    PermissionStatus inputMonitoringPermission = PermissionStatus::notDetermined;
    bool isRefineModelDownloading = false;
    double refineModelDownloadProgress = 0;                 // 0 … 1 of the running download
    std::optional<std::string> refineModelDownloadError;  // of the last download that failed
    Shared<MurlaSettings> kivSettings{settingsFileKey()};

    // The fields of its own; the shared settings are the same for every copy.
    bool operator==(const State& other) const {
      return microphonePermission == other.microphonePermission &&
             accessibilityPermission == other.accessibilityPermission &&
             inputMonitoringPermission == other.inputMonitoringPermission &&
             isRefineModelDownloading == other.isRefineModelDownloading &&
             refineModelDownloadProgress == other.refineModelDownloadProgress &&
             refineModelDownloadError == other.refineModelDownloadError;
    }
  };

  struct completeFirstRun { bool operator==(const completeFirstRun&) const = default; };
  struct enableRefine { bool operator==(const enableRefine&) const = default; };
  struct requestMicrophone { bool operator==(const requestMicrophone&) const = default; };
  struct requestAccessibility { bool operator==(const requestAccessibility&) const = default; };
  struct requestInputMonitoring { bool operator==(const requestInputMonitoring&) const = default; };
  struct checkPermissions { bool operator==(const checkPermissions&) const = default; };

  using Action = std::variant<completeFirstRun, enableRefine, requestMicrophone, requestAccessibility,
                              requestInputMonitoring, checkPermissions>;

  static Effect<Action> reduce(State& state, const Action& action);
};
