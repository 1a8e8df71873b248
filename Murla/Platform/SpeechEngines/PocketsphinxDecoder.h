#pragma once
// One pocketsphinx decoder (Debian's libpocketsphinx 5prealpha) with the US English model of
// pocketsphinx-en-us, for the built-in recogniser and its live preview. Owns the engine's settings and
// decoder. Not thread-safe: its owner serialises the calls.
//
// The engine decodes an utterance in passes. The first runs as samples arrive; `Search::full` adds the
// second pass and the best-path search over the whole utterance when it ends (more accurate, and the
// end costs time in proportion to the utterance), `Search::firstPassOnly` leaves them out, so that
// feeding costs what the new samples cost and ending is cheap whatever came before.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

struct ps_decoder_s;
struct cmd_ln_s;

class PocketsphinxDecoder {
 public:
  enum class Search { full, firstPassOnly };

  // Samples handed to the engine per call, so that a stop request is seen between blocks (64 ms of audio).
  static constexpr std::size_t blockSamples = 1024;

  // Where Debian installs the English model.
  static std::filesystem::path defaultModelFolder();

  // Loads the acoustic model, language model and dictionary from `modelFolder` (the layout of
  // pocketsphinx-en-us). Fails with Code::modelMissing when they are not there.
  static std::expected<PocketsphinxDecoder, SpeechEngineError> open(const std::filesystem::path& modelFolder,
                                                                   Search search);

  // Begins an utterance, ending one still open first.
  std::expected<void, SpeechEngineError> start();
  // Decodes 16 kHz samples in -1 .. 1 as the next part of the open utterance. A stop request ends it
  // between blocks with Code::cancelled; the blocks decoded by then stay decoded. `decoded`, when given,
  // counts the samples the engine took.
  std::expected<void, SpeechEngineError> process(std::span<const float> samples, std::stop_token stop,
                                                 std::size_t* decoded = nullptr);
  // Ends the open utterance (runs the passes left for its end).
  std::expected<void, SpeechEngineError> end();
  // The best hypothesis so far: of the open utterance, or of the last one ended. Empty when none.
  std::string hypothesis();
  bool isInUtterance() const { return inUtterance_; }

 private:
  struct Free {
    void operator()(ps_decoder_s* decoder) const;
    void operator()(cmd_ln_s* config) const;
  };
  PocketsphinxDecoder(std::unique_ptr<cmd_ln_s, Free> config, std::unique_ptr<ps_decoder_s, Free> decoder)
      : config_(std::move(config)), decoder_(std::move(decoder)) {}

  std::unique_ptr<cmd_ln_s, Free> config_;
  std::unique_ptr<ps_decoder_s, Free> decoder_;  // declared after the settings it uses: freed first
  bool inUtterance_ = false;
};
