/*
 * Fills a RecordingEnvironment with functions over one InputDevices and one MediaControl, which
 * use the same server object. The functions hold these by shared pointer, so both live as long as
 * any copy of the environment needs them. Quieting other audio returns the action that undoes it,
 * or an empty one when there is nothing to undo.
 */
#include "Murla/Clients/AudioEnvironment/LiveRecordingEnvironment.h"

#include <utility>

#include "Murla/Clients/AudioEnvironment/EnvironmentEvents.h"
#include "Murla/Clients/InputDevices/InputDevices.h"

namespace {
// What the media step of one recording does, by the setting at its start.
MediaRestore quietOtherAudio(MediaControl& media, const std::shared_ptr<MediaControl>& shared,
                             RecordingAudioBehavior behavior) {
  switch (behavior) {
    case RecordingAudioBehavior::pauseMedia: {
      PausedMedia paused = media.pauseMedia();
      if (paused.empty()) return {};
      // Keeps the MediaControl alive and carries what this call paused, so the restore works even
      // after the environment is gone.
      return [shared, paused = std::move(paused)] { shared->resumeMedia(paused); };
    }
    case RecordingAudioBehavior::mute: {
      auto previous = media.muteSystemOutput();
      if (!previous) return {};
      return [shared, previous = std::move(*previous)] { shared->restoreSystemOutput(previous); };
    }
    case RecordingAudioBehavior::doNothing: return {};
  }
  return {};
}
}  // namespace

RecordingEnvironment makeLiveRecordingEnvironment(LiveRecordingEnvironmentOptions options) {
  if (!options.settings) {
    // The Shared object is made once and kept inside the function; each call reads its current
    // value.
    options.settings = [shared = std::make_shared<Shared<MurlaSettings>>(settingsFileKey())] { return shared->get(); };
  }
  if (!options.server) options.server = std::make_shared<PulseAudioServer>();
  auto settings = options.settings;
  auto devices = std::make_shared<InputDevices>(options.server, [settings] { return settings().selectedMicrophoneID; });
  auto media = std::make_shared<MediaControl>(
      MediaControl::Configuration{options.server, std::move(options.postPlayPauseMediaKey)});

  RecordingEnvironment environment;
  environment.selectInputDevice = [devices] { return devices->selectInputDevice(); };
  environment.ensureInputUnmuted = [devices] { devices->ensureInputUnmuted(); };
  environment.defaultInputDevice = [devices] { return devices->defaultInputDevice(); };
  environment.describeDevice = [devices](const std::optional<std::string>& id) { return devices->describeDevice(id); };
  environment.defaultOutputDevice = [devices] { return devices->defaultOutputDevice(); };
  environment.availableInputDevices = [devices] { return devices->availableInputDevices(); };
  environment.defaultInputDeviceName = [devices] { return devices->defaultInputDeviceName(); };
  environment.quietOtherAudio = [media, settings] {
    // The setting is read once per call, and the restore belongs to the branch taken: a recording
    // that muted the output unmutes it even if the setting has become pauseMedia meanwhile.
    return quietOtherAudio(*media, media, settings().recordingAudioBehavior);
  };
  environment.observeEnvironmentChanges = [](std::function<void(const std::string&)> changed) {
    return EnvironmentEvents::observe(std::move(changed));
  };
  return environment;
}
