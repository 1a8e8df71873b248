#pragma once
// Changes of the PulseAudio server's devices, as they happen: sources and sinks appearing and
// disappearing, and the default source or sink changing. Volume and mute changes are not reported.
//
// The monitor keeps a connection of its own. The callback runs on that connection's loop thread (serverBack
// on the monitor's reconnecting thread); it must return quickly (post the work elsewhere) and must not
// destroy the monitor. After the destructor has
// returned the callback is never called again. When the server goes away serverLost is reported; the
// monitor then tries to connect again every second and reports serverBack once it has (the devices and
// defaults may all have changed meanwhile).
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "Murla/Platform/PulseAudio/PulseConnection.h"

enum class PulseDeviceEvent {
  sourceAdded,
  sourceRemoved,
  sinkAdded,
  sinkRemoved,
  defaultSourceChanged,
  defaultSinkChanged,
  serverLost,
  serverBack,
};

class PulseEventMonitor {
 public:
  using Callback = std::function<void(PulseDeviceEvent)>;

  static std::expected<std::unique_ptr<PulseEventMonitor>, PulseError> start(
      Callback callback, std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
  ~PulseEventMonitor();
  PulseEventMonitor(const PulseEventMonitor&) = delete;
  PulseEventMonitor& operator=(const PulseEventMonitor&) = delete;

  struct State;  // shared with the libpulse callbacks

 private:
  explicit PulseEventMonitor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
