#pragma once
// Changes of the PulseAudio server's devices, as they happen: sources and sinks appearing and
// disappearing, and the default source or sink changing. Volume and mute changes are not reported.
//
// The monitor keeps a connection of its own. The callback runs on that connection's loop thread; it must
// return quickly (post the work elsewhere) and must not destroy the monitor. After the destructor has
// returned the callback is never called again. When the server goes away serverLost is reported once;
// the monitor does not reconnect.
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
};

class PulseEventMonitor {
 public:
  using Callback = std::function<void(PulseDeviceEvent)>;

  static std::expected<std::unique_ptr<PulseEventMonitor>, PulseError> start(Callback callback);
  ~PulseEventMonitor();
  PulseEventMonitor(const PulseEventMonitor&) = delete;
  PulseEventMonitor& operator=(const PulseEventMonitor&) = delete;

  struct State;  // shared with the libpulse callbacks

 private:
  explicit PulseEventMonitor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
