#pragma once
// Parakeet Flash: streaming transcription of a growing recording with a Parakeet TDT model.
//
// whisper.cpp's Parakeet engine decodes whole windows; it has no cache-aware streaming encoder. The
// streaming recogniser is therefore our own chunked incremental decoding: samples handed to process() are
// kept as the pending part of the current utterance and decoded, once each, in one of two cases:
//   - the pending part reaches `windowSamples` (4 s): that window is decoded and its text committed;
//   - end of utterance: after speech, `endOfUtteranceSamples` (1,280 ms) of quiet (every 160 ms block
//     below `silenceRms`) close the utterance, and the pending part is decoded and committed. Quiet with
//     no speech before it is dropped without decoding.
// Each call therefore costs work for the new samples only (at most one window is held), however long the
// recording grows. After every commit the partial handler receives all text committed since the last
// reset. finish() decodes whatever is still pending.
//
// Texts answered by process() and finish() are each committed piece preceded by one space, so that the
// answers of consecutive calls can be joined directly; the caller trims the whole.
//
// Calls on one recogniser are serialised by its lock; the handler is called under it (it must not call
// back into the recogniser).
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

class FlashStreamingRecognizer {
 public:
  using PartialHandler = std::function<void(const std::string& partialText)>;
  virtual ~FlashStreamingRecognizer() = default;

  // Forgets the audio and text of the current utterance and session (the handler stays installed).
  virtual void reset() = 0;
  virtual void setPartialHandler(PartialHandler handler) = 0;
  // Takes the next samples of the session (16 kHz mono) and answers the text committed during this call.
  virtual std::expected<std::string, SpeechEngineError> process(std::span<const float> samples,
                                                                std::stop_token stop = {}) = 0;
  // Decodes what is pending and answers its text.
  virtual std::expected<std::string, SpeechEngineError> finish(std::stop_token stop = {}) = 0;
};

class ChunkedFlashRecognizer final : public FlashStreamingRecognizer {
 public:
  struct Config {
    std::size_t windowSamples = 64000;           // 4 s
    std::size_t blockSamples = 2560;             // 160 ms
    std::size_t endOfUtteranceSamples = 20480;   // 1,280 ms
    float silenceRms = 0.01f;
  };

  explicit ChunkedFlashRecognizer(std::shared_ptr<SpeechRecognizer> engine);
  ChunkedFlashRecognizer(std::shared_ptr<SpeechRecognizer> engine, Config config);

  void reset() override;
  void setPartialHandler(PartialHandler handler) override;
  std::expected<std::string, SpeechEngineError> process(std::span<const float> samples, std::stop_token stop = {}) override;
  std::expected<std::string, SpeechEngineError> finish(std::stop_token stop = {}) override;

 private:
  std::expected<std::string, SpeechEngineError> decodeFront(std::size_t count, std::stop_token stop);
  void scanBlocks();

  std::shared_ptr<SpeechRecognizer> engine_;
  Config config_;
  std::mutex mutex_;
  PartialHandler handler_;
  std::vector<float> pending_;   // the undecoded part of the current utterance
  std::size_t scanned_ = 0;      // samples of pending_ already measured, whole blocks
  std::size_t quietRun_ = 0;     // quiet samples at the end of the scanned part
  bool heardSpeech_ = false;     // a loud block among the scanned samples
  std::string committed_;        // all text since the last reset
};
