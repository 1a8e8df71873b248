#pragma once
// The input devices around a recording: the list the settings show, the current default input, making
// the microphone chosen in the settings the system-wide default before a recording, and clearing a mute
// that would make a recording silent.
//
// Devices are PulseAudio sources named by their stable source names. Monitors of outputs are left out of
// the list (they are not microphones) but can still be chosen by name; one that is only the server's
// default is not recorded from. Choosing a microphone makes it
// the server's default source and leaves it so after the recording; with no choice nothing is changed.
// Nothing here fails towards the caller: failures are logged under "Recording" and answer an empty list
// or nothing.
//
// Thread-safety: the recording service calls these on its executor, one at a time; they block for one or
// two round trips to the sound server.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Clients/Recording/RecordingClient.h"  // AudioInputDevice
#include "Murla/Platform/PulseAudio/PulseAudioServer.h"

class InputDevices {
 public:
  // selectedMicrophoneID reads the setting at the moment of use: absent or empty means the system default.
  InputDevices(std::shared_ptr<PulseAudioServer> server,
               std::function<std::optional<std::string>()> selectedMicrophoneID);

  // The microphones present now, in the server's order; monitors of outputs are left out.
  std::vector<AudioInputDevice> availableInputDevices();
  // The description of the current default source.
  std::optional<std::string> defaultInputDeviceName();
  // The names of the current default source and sink; absent (and logged) when they cannot be read.
  std::optional<std::string> defaultInputDevice();
  std::optional<std::string> defaultOutputDevice();

  // The chosen microphone when it is present now; absent for the system default or a missing device.
  std::optional<std::string> resolveSelectedInputDeviceID();
  // Makes the chosen microphone the default source (when it is not already) and answers the default
  // source afterwards. A default that is the monitor of an output (what the server falls back to when
  // its last microphone goes away) is refused unless the user chose it: the error says why.
  std::expected<std::optional<std::string>, std::string> selectInputDevice();
  // Clears the mute of the chosen microphone and of the default source, where set.
  void ensureInputUnmuted();
  // "description [name]" for log lines; "none" for absent, "unknown [name]" for a device not present.
  std::string describeDevice(const std::optional<std::string>& id);

 private:
  void unmuteInputDevice(const std::string& id);
  std::optional<std::string> chosenMicrophone() const;

  std::shared_ptr<PulseAudioServer> server_;
  std::function<std::optional<std::string>()> selectedMicrophoneID_;
};
