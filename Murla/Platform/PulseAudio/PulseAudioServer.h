#pragma once
// Devices of the PulseAudio server as our own values: sources (inputs) with their mute, the server's
// default source and sink, and the output state (mute and volume) of a sink. Devices are named by their
// PulseAudio names, which stay the same across restarts, never by their indices.
//
// Each call is one round trip on a connection that is made on first use and made again after the server
// went away. A call fails with the server's error when it cannot be answered (no server, no such device).
//
// Thread-safety: one object may be called from several threads; calls are serialised.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Platform/PulseAudio/PulseConnection.h"

struct PulseSource {
  std::string name;         // stable identifier, e.g. "alsa_input.usb-…" or "murla_test_mic"
  std::string description;  // the name shown to people
  bool isMonitor = false;   // the monitor of a sink (what the sink plays), not a microphone
  bool muted = false;
  int channels = 0;
  friend bool operator==(const PulseSource&, const PulseSource&) = default;
};

struct PulseDefaults {
  std::string sourceName;  // empty when the server has none
  std::string sinkName;
};

// The output state of a sink, to be put back after a change.
struct PulseSinkOutput {
  std::string sinkName;
  std::string description;
  bool muted = false;
  std::vector<std::uint32_t> channelVolumes;  // pa_volume_t per channel; PA_VOLUME_NORM (65536) is 100 %
};

class PulseAudioServer {
 public:
  explicit PulseAudioServer(std::string clientName = "Murla");

  std::expected<std::vector<PulseSource>, PulseError> sources();
  std::expected<PulseDefaults, PulseError> defaults();
  std::expected<void, PulseError> setDefaultSource(const std::string& name);

  std::expected<bool, PulseError> sourceMuted(const std::string& name);
  std::expected<void, PulseError> setSourceMuted(const std::string& name, bool muted);

  std::expected<PulseSinkOutput, PulseError> sinkOutput(const std::string& name);
  std::expected<void, PulseError> setSinkMuted(const std::string& name, bool muted);
  std::expected<void, PulseError> setSinkVolume(const std::string& name, const std::vector<std::uint32_t>& channelVolumes);

  // The connection the calls use (made now when there is none), for other PulseAudio work of the process.
  std::expected<std::shared_ptr<PulseConnection>, PulseError> connection();

 private:
  std::mutex mutex_;
  std::string clientName_;
  std::shared_ptr<PulseConnection> connection_;
};
