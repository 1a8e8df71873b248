#pragma once
// A recorder that writes straight to one WAV file (16 kHz, one channel, 32-bit float) on its own thread,
// independent of the capture stream: the recording service's fallback when that stream cannot start.
//
// prepareToRecord readies the file ahead of time; record starts capturing into it; stop ends capturing
// and finishes the file. A recorder can record many times into its file, each time from the beginning.
// Thread-safety: one owner thread calls the members; currentLevel may be called from any thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Murla/Platform/AudioCapture/AudioInputStream.h"
#include "MurlaCore/Audio/LiveSampleBuffer.h"

class AudioRecorder {
 public:
  struct Level {
    float rms = 0;
    float peak = 0;
  };

  virtual ~AudioRecorder() = default;
  // Creates (truncates) the file so that record() starts writing at once. False when it cannot.
  virtual bool prepareToRecord() = 0;
  // Starts recording from `source` (the server's default source when absent), and from that source only:
  // when it goes away the recording ends with what it captured, as it does when the server goes. False
  // when recording cannot start (no server, no such source).
  virtual bool record(const std::optional<std::string>& source) = 0;
  // Ends recording and finishes the file; nothing happens when not recording.
  virtual void stop() = 0;
  // True from a successful record() until stop() or until capture ended by itself (source or server gone).
  virtual bool isRecording() const = 0;
  // The level of the latest captured buffer.
  virtual Level currentLevel() const = 0;
  // The samples the running (or last) recording has written to the file so far, kept in memory as they
  // are written; null before the first record(). The owner thread asks; any thread may read the buffer.
  virtual std::shared_ptr<const LiveSampleBuffer> samples() const = 0;
  virtual const std::filesystem::path& url() const = 0;
};

using AudioRecorderFactory =
    std::function<std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError>(const std::filesystem::path& url)>;
