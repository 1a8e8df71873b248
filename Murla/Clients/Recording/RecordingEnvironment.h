#pragma once
// What the recording service needs from the layers around it: the input devices (choosing, unmuting and
// describing them), the treatment of other audio while recording (pausing players or muting the output),
// and the events that should restart capture (devices appearing or vanishing, defaults changing, wake).
// Those layers fill this record; the service (RecordingClientLive) decides when to call them.
//
// Every member is optional. Without one the service goes on with the system default source, changes no
// other audio and restarts capture only when its own stream fails. Members are called on the recording
// service's executor unless stated otherwise, one at a time; they must not call back into the service
// synchronously (posting to it is fine).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "MurlaCore/Shared/Subscription.h"

// Undoes what was done to other audio for one recording (resumes the players that were paused, restores
// the output's mute state and volume). Called at most once, on the service's executor.
using MediaRestore = std::function<void()>;

struct RecordingEnvironment {
  // Makes the microphone chosen in the settings the default source when it is present, and answers the
  // default source's id afterwards (absent when it cannot be read), or why it must not be recorded from
  // (a default that fell back to the monitor of an output, which the user did not choose). Called at
  // every start and warm-up and before capture is restarted after an environment change.
  std::function<std::expected<std::optional<std::string>, std::string>()> selectInputDevice;
  // Clears the mute of the chosen and of the default source when either is muted (a muted source records
  // silence). Called at every start, before the source is opened.
  std::function<void()> ensureInputUnmuted;
  // The default source's id as it is now (absent when it cannot be read); no selection.
  std::function<std::optional<std::string>()> defaultInputDevice;
  // "name [id]" of a device for log lines; "none" for absent.
  std::function<std::string(const std::optional<std::string>& deviceID)> describeDevice;
  // The default sink's id, for log lines.
  std::function<std::optional<std::string>()> defaultOutputDevice;
  // RecordingClient.getAvailableInputDevices and getDefaultInputDeviceName.
  std::function<std::vector<AudioInputDevice>()> availableInputDevices;
  std::function<std::optional<std::string>()> defaultInputDeviceName;

  // Applies the configured treatment of other audio for a recording that has just started (pause playing
  // media, mute the output, or nothing) and answers how to undo it; empty when nothing was changed. Runs
  // on the service's executor after startRecording has returned.
  std::function<MediaRestore()> quietOtherAudio;

  // Starts watching the audio environment; `changed` receives a reason ("default-input-changed",
  // "audio-devices-changed", "system-wake", …) for every event, on any thread. The service debounces the
  // events (0.25 s) and holds a restart back while a recording runs. Destroying the subscription stops
  // the watching (at clean-up).
  std::function<Subscription(std::function<void(const std::string& reason)> changed)> observeEnvironmentChanges;
};
