#pragma once
// The recording service's environment (RecordingEnvironment) filled from our layers: the input devices
// over PulseAudio, pausing MPRIS players or muting the default output by the setting
// recordingAudioBehavior, and device and wake events.
//
// The settings are read at the moment of use: selectedMicrophoneID when a device is chosen,
// recordingAudioBehavior when a recording starts.
#include <functional>
#include <memory>

#include "Murla/Clients/MediaControl/MediaControl.h"
#include "Murla/Clients/Recording/RecordingEnvironment.h"
#include "MurlaCore/Settings/MurlaSettings.h"

struct LiveRecordingEnvironmentOptions {
  // Unset: the shared settings bound to the settings file.
  std::function<MurlaSettings()> settings;
  // Unset: a server connection of its own.
  std::shared_ptr<PulseAudioServer> server;
  // Unset: the session's key back end.
  std::function<void()> postPlayPauseMediaKey;
};

RecordingEnvironment makeLiveRecordingEnvironment(LiveRecordingEnvironmentOptions options = {});
