#pragma once
#include <string>

// An input device as the settings list it. `id` is the device's stable name (a PulseAudio source name),
// the value stored as the selected microphone; `name` is its human-readable description.
struct AudioInputDevice {
  std::string id;
  std::string name;
  bool operator==(const AudioInputDevice&) const = default;
};
