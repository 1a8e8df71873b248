#pragma once
// The fallback recorder: a record stream on a connection of its own, whose plain main loop runs on the
// recorder's own thread, the server converting the source to 16 kHz mono float, written straight to the
// recorder's WAV file. It shares nothing with the capture stream (no threaded main loop, no resampler of
// ours), so it records when that path fails. The stream is never moved to another source: when its
// source goes away the recording ends, and the file keeps what was recorded until then.
//
// record() waits at most `timeout` for the server; a server that never answers leaves the connecting
// thread to finish on its own, and record() answers false.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Platform/AudioCapture/AudioRecorder.h"

class PulseSimpleRecorder final : public AudioRecorder {
 public:
  struct Options {
    std::chrono::milliseconds timeout{3000};
    int framesPerRead = 320;  // 20 ms at 16 kHz
  };

  static std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError> create(const std::filesystem::path& url,
                                                                                  Options options);
  static std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError> create(const std::filesystem::path& url) {
    return create(url, Options{});
  }

  ~PulseSimpleRecorder() override;
  bool prepareToRecord() override;
  bool record(const std::optional<std::string>& source) override;
  void stop() override;
  bool isRecording() const override;
  Level currentLevel() const override;
  std::shared_ptr<const LiveSampleBuffer> samples() const override;
  const std::filesystem::path& url() const override { return url_; }

  struct Session;

 private:
  PulseSimpleRecorder(std::filesystem::path url, Options options);

  std::filesystem::path url_;
  Options options_;
  std::shared_ptr<Session> session_;  // the running or last recording's capture thread
  std::shared_ptr<Session> prepared_;  // a file made ready by prepareToRecord
};
