/*
 * Turns a stream of samples into text by buffering them in pending_ and passing the front of that
 * buffer to the engine. process() appends, scanBlocks() measures whole blocks for loudness, and
 * decodeFront() decodes and removes samples; finish() handles the rest. scanned_, quietRun_ and
 * heardSpeech_ describe pending_, so whatever removes samples from it must adjust them too. A new
 * session needs reset(), since finish() keeps committed_.
 */
#include "Murla/Clients/Transcription/FlashStreaming.h"

#include <cmath>

#include "MurlaCore/Shared/EngineThreads.h"
#include "MurlaCore/Text/Trim.h"

ChunkedFlashRecognizer::ChunkedFlashRecognizer(std::shared_ptr<SpeechRecognizer> engine)
    : ChunkedFlashRecognizer(std::move(engine), Config{}) {}

ChunkedFlashRecognizer::ChunkedFlashRecognizer(std::shared_ptr<SpeechRecognizer> engine, Config config)
    : engine_(std::move(engine)), config_(config) {
  pending_.reserve(config_.windowSamples + config_.endOfUtteranceSamples);
}

void ChunkedFlashRecognizer::reset() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  scanned_ = 0;
  quietRun_ = 0;
  heardSpeech_ = false;
  committed_.clear();
}

void ChunkedFlashRecognizer::setPartialHandler(PartialHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void ChunkedFlashRecognizer::scanBlocks() {
  // A remainder shorter than a block waits for later samples: 6,000 pending samples at the default
  // 2,560 give two blocks, scanned_ 5,120 and 880 left unmeasured.
  while (pending_.size() - scanned_ >= config_.blockSamples) {
    double sum = 0;
    for (std::size_t i = scanned_; i < scanned_ + config_.blockSamples; ++i) sum += double(pending_[i]) * pending_[i];
    const bool quiet = std::sqrt(sum / double(config_.blockSamples)) < config_.silenceRms;
    scanned_ += config_.blockSamples;
    if (quiet) {
      quietRun_ += config_.blockSamples;
    } else {
      quietRun_ = 0;
      heardSpeech_ = true;
    }
  }
}

std::expected<std::string, SpeechEngineError> ChunkedFlashRecognizer::decodeFront(std::size_t count,
                                                                                   std::stop_token stop) {
  RecognitionOptions options;
  options.threads = EngineThreads::preview();
  auto recognition = engine_->transcribe(std::span<const float>(pending_.data(), count), options, stop);
  // Removed before the error check, so a failed piece is not decoded again. The three fields below
  // are then cut to what remains; after a full default window (25 blocks of 2,560) they are zero
  // or false, and a quiet run crossing the cut counts from zero again.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  scanned_ = scanned_ > count ? scanned_ - count : 0;
  quietRun_ = std::min(quietRun_, scanned_);
  heardSpeech_ = heardSpeech_ && scanned_ > quietRun_;
  if (!recognition) return std::unexpected(recognition.error());
  std::string piece = trimmedAscii(recognition->text(""));
  if (piece.empty()) return std::string();
  committed_ += committed_.empty() ? piece : " " + piece;
  if (handler_) handler_(committed_);
  return " " + piece;
}

std::expected<std::string, SpeechEngineError> ChunkedFlashRecognizer::process(std::span<const float> samples,
                                                                              std::stop_token stop) {
  std::lock_guard lock(mutex_);
  std::string produced;
  std::size_t offset = 0;
  while (offset < samples.size()) {
    // Take no more than fills the window, so a long array is decoded window by window.
    const std::size_t room = config_.windowSamples - pending_.size();
    const std::size_t take = std::min(room, samples.size() - offset);
    pending_.insert(pending_.end(), samples.begin() + offset, samples.begin() + offset + take);
    offset += take;
    scanBlocks();
    // Eight quiet blocks of 2,560 reach the default 20,480. Only the scanned_ samples go, so an
    // unmeasured tail stays as the start of the next utterance.
    if (quietRun_ >= config_.endOfUtteranceSamples) {
      if (heardSpeech_) {
        auto text = decodeFront(scanned_, stop);
        if (!text) return text;
        produced += *text;
      } else {
        const std::size_t quiet = scanned_;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(quiet));
        scanned_ = 0;
        quietRun_ = 0;
      }
    }
    // A full window must leave here, or room would be zero on the next pass and the loop would not
    // advance.
    if (pending_.size() >= config_.windowSamples) {
      auto text = decodeFront(config_.windowSamples, stop);
      if (!text) return text;
      produced += *text;
    }
  }
  return produced;
}

std::expected<std::string, SpeechEngineError> ChunkedFlashRecognizer::finish(std::stop_token stop) {
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return std::string();
  // The tail shorter than a block counts too; quiet throughout holds nothing to decode.
  bool heard = heardSpeech_;
  if (!heard && scanned_ < pending_.size()) {
    double sum = 0;
    for (std::size_t i = scanned_; i < pending_.size(); ++i) sum += double(pending_[i]) * pending_[i];
    heard = std::sqrt(sum / double(pending_.size() - scanned_)) >= config_.silenceRms;
  }
  if (!heard) {
    pending_.clear();
    scanned_ = quietRun_ = 0;
    return std::string();
  }
  return decodeFront(pending_.size(), stop);
}
