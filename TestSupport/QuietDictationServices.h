#pragma once
// Tests and benchmarks of the dictation: the services around a recording that neither sound nor touch
// the desktop. The microphone is allowed, no application is in front, sounds are silent and sleep is
// neither prevented nor allowed. The recorder, the transcription and the pasteboard are the caller's.
#include <optional>
#include <string>

#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/Sleep/SleepManagementClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "MurlaCore/Shared/Dependencies.h"

inline void setQuietDictationServices(Dependencies& dependencies) {
  PermissionClient permissions;
  permissions.microphoneStatus = [] { return PermissionStatus::granted; };
  dependencies.set(permissions);
  Workspace workspace;
  workspace.frontmostApplication = [] { return std::optional<FrontApplication>(); };
  dependencies.set(workspace);
  SoundEffectsClient sounds;
  sounds.play = [](SoundEffect) {};
  dependencies.set(sounds);
  SleepManagementClient sleep;
  sleep.preventSleep = [](std::string) {};
  sleep.allowSleep = [] {};
  dependencies.set(sleep);
}
