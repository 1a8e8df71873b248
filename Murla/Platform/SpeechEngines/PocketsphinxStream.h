#pragma once
// The built-in recogniser's text of a recording while it grows, for the live preview. Each feed is given
// the recording so far and decodes only the samples beyond those it decoded before, in one open
// utterance of a decoder of its own that runs the engine's first search pass only: a feed costs what
// its new samples cost, whatever the recording's length, and never holds up the full recogniser
// (PocketsphinxRecognizer), which gives the final text. The text is rougher than the final one.
//
// Thread-safe: one feed at a time, the others wait.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>

#include "Murla/Platform/SpeechEngines/PocketsphinxDecoder.h"

class PocketsphinxStream {
 public:
  // Loads a decoder of its own from `modelFolder` (as PocketsphinxRecognizer::load).
  static std::expected<std::unique_ptr<PocketsphinxStream>, SpeechEngineError> load(
      const std::filesystem::path& modelFolder = PocketsphinxDecoder::defaultModelFolder());

  // Begins a new recording: the next feed decodes from its first sample.
  void restart();
  // `recording`: 16 kHz mono samples of the recording so far, which extend what earlier feeds were given
  // (fewer samples than already decoded begin a new recording). Decodes the samples not decoded yet and
  // answers the best hypothesis of the whole recording. A stop request ends the feed between blocks of
  // PocketsphinxDecoder::blockSamples with Code::cancelled; the blocks decoded by then stay decoded.
  std::expected<std::string, SpeechEngineError> feed(std::span<const float> recording, std::stop_token stop);
  // Samples of the current recording decoded so far.
  std::size_t position() const;
  // Samples handed to the engine since the stream was loaded, over every recording.
  std::size_t samplesDecoded() const;

 private:
  explicit PocketsphinxStream(PocketsphinxDecoder decoder) : decoder_(std::move(decoder)) {}

  mutable std::mutex mutex_;
  PocketsphinxDecoder decoder_;
  std::size_t position_ = 0;
  std::size_t samplesDecoded_ = 0;
};
