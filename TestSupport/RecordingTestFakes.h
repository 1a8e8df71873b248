#pragma once
// Stand-ins for the capture stream and the fallback recorder, for tests that drive the recording service
// buffer by buffer. The test thread plays the audio thread: deliver() hands a buffer over as the sound
// server would.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Platform/AudioCapture/AudioInputStream.h"
#include "Murla/Platform/AudioCapture/AudioRecorder.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "TestSupport/CapturedLog.h"

class FakeAudioInput {
 public:
  AudioInputFormat format{48000, 1};
  std::optional<AudioCaptureError> failOpen;  // every open fails with this while set

  AudioInputStreamOpener opener() {
    return [this](const std::optional<std::string>& source, AudioInputStream::Callbacks callbacks)
               -> std::expected<std::unique_ptr<AudioInputStream>, AudioCaptureError> {
      std::lock_guard lock(mutex_);
      if (failOpen) return std::unexpected(*failOpen);
      ++opened_;
      openedSources_.push_back(source);
      auto stream = std::make_unique<Stream>(*this, std::move(callbacks), format, source.value_or("default"));
      current_ = stream.get();
      return std::unique_ptr<AudioInputStream>(std::move(stream));
    };
  }

  // Hands one buffer of interleaved samples to the open stream; false when none is open.
  bool deliver(std::vector<float> samples, std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now()) {
    std::lock_guard lock(mutex_);
    if (!current_) return false;
    AudioInputBuffer buffer{std::move(samples), current_->format_, at};
    current_->callbacks_.buffer(std::move(buffer));
    return true;
  }
  // `seconds` of a constant value, in buffers of 2,048 frames spaced by their duration.
  void deliverConstant(float value, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * format.sampleRate);
    auto at = std::chrono::steady_clock::now();
    for (std::size_t done = 0; done < frames; done += 2048) {
      const std::size_t n = std::min<std::size_t>(2048, frames - done);
      deliver(std::vector<float>(n * static_cast<std::size_t>(format.channels), value), at);
      at += std::chrono::microseconds(static_cast<long>(n * 1e6 / format.sampleRate));
    }
  }
  // The server ends the stream (source removed, server gone).
  void interrupt() {
    std::lock_guard lock(mutex_);
    if (current_ && current_->running_.exchange(false)) current_->callbacks_.interrupted();
  }

  int opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // How often the capture engine asked for the next buffer at once.
  int expedited() const { return expedited_; }
  bool isOpen() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr;
  }
  std::vector<std::optional<std::string>> openedSources() const {
    std::lock_guard lock(mutex_);
    return openedSources_;
  }

 private:
  class Stream final : public AudioInputStream {
   public:
    Stream(FakeAudioInput& owner, Callbacks callbacks, AudioInputFormat format, std::string name)
        : owner_(owner), callbacks_(std::move(callbacks)), format_(format), name_(std::move(name)) {}
    ~Stream() override {
      std::lock_guard lock(owner_.mutex_);
      if (owner_.current_ == this) owner_.current_ = nullptr;
    }
    AudioInputFormat format() const override { return format_; }
    const std::string& sourceName() const override { return name_; }
    bool isRunning() const override { return running_; }
    void expediteNextBuffer() override { ++owner_.expedited_; }

    FakeAudioInput& owner_;
    Callbacks callbacks_;
    AudioInputFormat format_;
    std::string name_;
    std::atomic<bool> running_{true};
  };

  mutable std::mutex mutex_;
  Stream* current_ = nullptr;
  int opened_ = 0;
  std::atomic<int> expedited_{0};
  std::vector<std::optional<std::string>> openedSources_;
};

// A fallback recorder that writes `marker` samples into its file when it stops.
class FakeRecorderFactory {
 public:
  bool refuseToRecord = false;
  float marker = 0.25f;
  int prepared = 0;
  std::vector<std::optional<std::string>> recordedSources;  // what each record() was asked to record from
  std::atomic<int> recordingNow{0};  // recorders between record() and stop()

  AudioRecorderFactory factory() {
    return [this](const std::filesystem::path& url) -> std::expected<std::unique_ptr<AudioRecorder>, AudioCaptureError> {
      return std::make_unique<Recorder>(*this, url);
    };
  }

 private:
  class Recorder final : public AudioRecorder {
   public:
    Recorder(FakeRecorderFactory& owner, std::filesystem::path url) : owner_(owner), url_(std::move(url)) {}
    bool prepareToRecord() override {
      ++owner_.prepared;
      auto writer = AudioFileWriter::create(url_);
      if (!writer) return false;
      writer_.emplace(std::move(*writer));
      return true;
    }
    bool record(const std::optional<std::string>& source) override {
      owner_.recordedSources.push_back(source);
      if (owner_.refuseToRecord) return false;
      if (!writer_ && !prepareToRecord()) return false;
      samples_ = std::make_shared<LiveSampleBuffer>();
      recording_ = true;
      ++owner_.recordingNow;
      return true;
    }
    void stop() override {
      if (!recording_) return;
      recording_ = false;
      --owner_.recordingNow;
      const std::vector<float> written(160, owner_.marker);
      (void)writer_->write(written);
      samples_->append(written);
      (void)writer_->close();
      writer_.reset();
    }
    bool isRecording() const override { return recording_; }
    Level currentLevel() const override { return {owner_.marker, owner_.marker}; }
    std::shared_ptr<const LiveSampleBuffer> samples() const override { return samples_; }
    const std::filesystem::path& url() const override { return url_; }

   private:
    FakeRecorderFactory& owner_;
    std::filesystem::path url_;
    std::optional<AudioFileWriter> writer_;
    std::shared_ptr<LiveSampleBuffer> samples_;
    bool recording_ = false;
  };
};
