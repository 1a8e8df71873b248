#pragma once
// The capture stream over PulseAudio (or PipeWire's pulse server): a record stream on one source, run by
// libpulse's threaded main loop. The stream takes the source's own rate and channels as 32-bit float and
// hands over buffers of at least `framesPerBuffer` frames, however small the blocks the server sends,
// except when asked to expedite the next one.
//
// The server is never spawned: without a running server opening fails at once. Every wait for the server
// is bounded by `timeout`, so a hung server cannot hang the caller.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Platform/AudioCapture/AudioInputStream.h"

class PulseInputStream final : public AudioInputStream {
 public:
  struct Options {
    int framesPerBuffer = 2048;
    std::chrono::milliseconds timeout{3000};
    std::string streamName = "Dictation";
  };

  static std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> open(
      const std::optional<std::string>& source, Callbacks callbacks, const Options& options);
  static std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> open(
      const std::optional<std::string>& source, Callbacks callbacks) {
    return open(source, std::move(callbacks), Options{});
  }

  ~PulseInputStream() override;
  AudioInputFormat format() const override;
  const std::string& sourceName() const override;
  bool isRunning() const override;
  void expediteNextBuffer() override;

  struct State;

 private:
  explicit PulseInputStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};
