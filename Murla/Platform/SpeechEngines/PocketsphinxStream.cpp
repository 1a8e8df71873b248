#include "Murla/Platform/SpeechEngines/PocketsphinxStream.h"

std::expected<std::unique_ptr<PocketsphinxStream>, SpeechEngineError> PocketsphinxStream::load(
    const std::filesystem::path& modelFolder) {
  auto decoder = PocketsphinxDecoder::open(modelFolder, PocketsphinxDecoder::Search::firstPassOnly);
  if (!decoder) return std::unexpected(decoder.error());
  return std::unique_ptr<PocketsphinxStream>(new PocketsphinxStream(std::move(*decoder)));
}

void PocketsphinxStream::restart() {
  std::lock_guard lock(mutex_);
  position_ = 0;
}

std::expected<std::string, SpeechEngineError> PocketsphinxStream::feed(std::span<const float> recording,
                                                                        std::stop_token stop) {
  std::lock_guard lock(mutex_);
  if (recording.size() < position_) position_ = 0;
  // Ending an utterance of the first pass only is cheap, so a new recording starts at no cost of the last.
  if (position_ == 0 || !decoder_.isInUtterance()) {
    position_ = 0;
    if (auto started = decoder_.start(); !started) return std::unexpected(started.error());
  }
  std::size_t decoded = 0;
  auto processed = decoder_.process(recording.subspan(position_), stop, &decoded);
  position_ += decoded;
  samplesDecoded_ += decoded;
  if (!processed) {
    // A failed engine may have lost its utterance: the next feed starts over.
    if (processed.error().code != SpeechEngineError::Code::cancelled) (void)decoder_.end();
    return std::unexpected(processed.error());
  }
  return decoder_.hypothesis();
}

std::size_t PocketsphinxStream::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::size_t PocketsphinxStream::samplesDecoded() const {
  std::lock_guard lock(mutex_);
  return samplesDecoded_;
}
