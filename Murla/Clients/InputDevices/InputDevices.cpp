/*
 * Answers questions about sound sources and prepares the microphone for a recording, asking the
 * server afresh on each call and caching nothing. The setting passes through chosenMicrophone and
 * then resolveSelectedInputDeviceID, which drops a choice that is not present; selectInputDevice
 * makes what remains the default and reads the default back. A device is matched by its source
 * name, while its description serves only for display and messages. A failed request is logged or
 * treated as an absent device.
 */
#include "Murla/Clients/InputDevices/InputDevices.h"

#include <algorithm>
#include <utility>

#include "MurlaCore/Logging/MurlaLog.h"

namespace {
const Logger& logger() { return MurlaLog::recording(); }
}  // namespace

InputDevices::InputDevices(std::shared_ptr<PulseAudioServer> server,
                           std::function<std::optional<std::string>()> selectedMicrophoneID)
    : server_(std::move(server)), selectedMicrophoneID_(std::move(selectedMicrophoneID)) {}

std::vector<AudioInputDevice> InputDevices::availableInputDevices() {
  auto sources = server_->sources();
  if (!sources) {
    logger().error("Failed to list input devices: %d", sources.error().code);
    return {};
  }
  std::vector<AudioInputDevice> devices;
  for (const auto& source : *sources) {
    // A source without channels has nothing to record, so it is left out along with the monitors.
    if (source.isMonitor || source.channels == 0) continue;
    // A source with an empty description is listed under its name, so an entry has a label
    // whenever the source has a name.
    devices.push_back(AudioInputDevice{source.name, source.description.empty() ? source.name : source.description});
  }
  return devices;
}

std::optional<std::string> InputDevices::defaultInputDeviceName() {
  auto id = defaultInputDevice();
  if (!id) return std::nullopt;
  auto sources = server_->sources();
  if (!sources) {
    logger().error("Failed to fetch device name: %d", sources.error().code);
    return std::nullopt;
  }
  auto it = std::ranges::find(*sources, *id, &PulseSource::name);
  // The default and the list come from two separate requests, so the device can disappear in
  // between.
  if (it == sources->end()) return std::nullopt;
  return it->description.empty() ? it->name : it->description;
}

std::optional<std::string> InputDevices::defaultInputDevice() {
  auto defaults = server_->defaults();
  if (!defaults) {
    logger().error("Failed to get default input device: %d", defaults.error().code);
    return std::nullopt;
  }
  if (defaults->sourceName.empty()) return std::nullopt;
  return defaults->sourceName;
}

std::optional<std::string> InputDevices::defaultOutputDevice() {
  auto defaults = server_->defaults();
  if (!defaults) {
    logger().error("Failed to get default output device: %d", defaults.error().code);
    return std::nullopt;
  }
  if (defaults->sinkName.empty()) return std::nullopt;
  return defaults->sinkName;
}

std::optional<std::string> InputDevices::chosenMicrophone() const {
  // An unset reader, an absent value and an empty string all become nullopt, so callers have a
  // single "no choice" case to test.
  auto chosen = selectedMicrophoneID_ ? selectedMicrophoneID_() : std::nullopt;
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen;
}

std::optional<std::string> InputDevices::resolveSelectedInputDeviceID() {
  auto chosen = chosenMicrophone();
  if (!chosen) return std::nullopt;
  // Monitors count here: they are left out of the list, not forbidden.
  auto sources = server_->sources();
  if (sources) {
    auto it = std::ranges::find(*sources, *chosen, &PulseSource::name);
    // A source that is present but has no channels counts as missing.
    if (it != sources->end() && it->channels > 0) return chosen;
  }
  // Also reached when the source list could not be read, so this line can appear while the device
  // is plugged in.
  logger().notice("Selected device %s missing; using system default", *chosen);
  return std::nullopt;
}

std::expected<std::optional<std::string>, std::string> InputDevices::selectInputDevice() {
  auto selected = resolveSelectedInputDeviceID();
  auto current = defaultInputDevice();
  if (!selected) {
    logger().debug("Using system default microphone");
  } else if (current == selected) {
    logger().debug("Device %s already set as default, skipping setInputDevice()", *selected);
  } else {
    logger().notice("Switching input device from %s to %s", current.value_or("none"), *selected);
    if (auto set = server_->setDefaultSource(*selected); set)
      logger().notice("Selected input device set to %s", *selected);
    else
      logger().error("Failed to set default input device: %d", set.error().code);
  }
  // Read again rather than assumed: if setDefaultSource failed, this is still the old default, and
  // that is what the caller gets.
  auto device = defaultInputDevice();
  // This test comes before the monitor check, which is how a chosen monitor passes. No default at
  // all is returned as a value holding nullopt, not as an error.
  if (!device || device == selected) return device;
  // Without a microphone the server's default falls back to another source, often the monitor of an
  // output: recording it would take whatever the speakers play.
  auto sources = server_->sources();
  if (!sources) return device;
  auto it = std::ranges::find(*sources, *device, &PulseSource::name);
  // Only a source found in the list and marked as a monitor is refused; a default that is not
  // listed is returned as it is.
  if (it == sources->end() || !it->isMonitor) return device;
  return std::unexpected("the default input " + it->description + " [" + *device +
                         "] is the monitor of an output, not a microphone, and was not chosen in the settings");
}

void InputDevices::ensureInputUnmuted() {
  std::vector<std::string> candidates;
  if (auto chosen = chosenMicrophone()) candidates.push_back(*chosen);
  // After a successful selection the choice and the default are the same source, which must not be
  // handled twice: "mic" and "mic" give one candidate, "mic" and "usb" give two.
  if (auto current = defaultInputDevice(); current && std::ranges::find(candidates, *current) == candidates.end())
    candidates.push_back(*current);
  for (const auto& id : candidates) {
    auto muted = server_->sourceMuted(id);
    if (!muted || !*muted) continue;  // an absent device has nothing to unmute
    logger().error("⚠️ Input device %s is MUTED at sound server level! This causes silent recordings.", id);
    unmuteInputDevice(id);
  }
}

void InputDevices::unmuteInputDevice(const std::string& id) {
  if (auto unmuted = server_->setSourceMuted(id, false); unmuted)
    logger().error("Input device %s was muted at device level - automatically unmuted", id);
  else
    logger().error("Failed to unmute input device %s: %d", id, unmuted.error().code);
}

std::string InputDevices::describeDevice(const std::optional<std::string>& id) {
  if (!id) return "none";
  if (auto sources = server_->sources()) {
    auto it = std::ranges::find(*sources, *id, &PulseSource::name);
    if (it != sources->end()) return it->description + " [" + *id + "]";
  }
  // The id may come from defaultOutputDevice, which names a sink, so sinks are tried once no
  // source matches.
  if (auto sink = server_->sinkOutput(*id)) return sink->description + " [" + *id + "]";
  return "unknown [" + *id + "]";
}
