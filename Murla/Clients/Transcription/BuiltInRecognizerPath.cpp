/*
 * Runs full transcriptions and live previews on two separately loaded engines from the same model
 * folder. Each engine is loaded on first use under its own mutex, so the two paths do not block
 * each other. A full transcription holds its lock just while fetching the recogniser, whereas a
 * preview call holds its lock throughout, because the stream carries state from one call to the
 * next.
 */
#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxStream.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace fs = std::filesystem;

PocketsphinxRecognizerPath::PocketsphinxRecognizerPath(fs::path modelFolder)
    : modelFolder_(modelFolder.empty() ? PocketsphinxRecognizer::defaultModelFolder() : std::move(modelFolder)) {}

std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> PocketsphinxRecognizerPath::recognizer() {
  std::lock_guard lock(mutex_);
  // A failed load is not remembered, so a later call tries again; only success is kept.
  if (recognizer_) return recognizer_;
  auto loaded = PocketsphinxRecognizer::load(modelFolder_);
  if (!loaded) {
    MurlaLog::transcription().error("Built-in recognizer unavailable: %{public}s", loaded.error().message);
    return std::unexpected(TranscriptionErrors::builtInUnavailable());
  }
  recognizer_ = std::shared_ptr<SpeechRecognizer>(std::move(*loaded));
  return recognizer_;
}

bool PocketsphinxRecognizerPath::isAvailable() { return recognizer().has_value(); }

std::expected<std::string, TranscriptionError> PocketsphinxRecognizerPath::transcribe(
    const fs::path& file, const std::optional<std::string>& language, std::stop_token stop) {
  // This only logs. "en", "en-GB" and "en_US" pass quietly, while "de" gets the notice and is
  // transcribed all the same.
  if (language && *language != "en" && !language->starts_with("en-") && !language->starts_with("en_"))
    MurlaLog::transcription().notice("Built-in recognizer knows English only; language %{public}s falls back to English",
                                     *language);
  // Fetched before the audio is read, so a missing model is reported without loading the file.
  auto engine = recognizer();
  if (!engine) return std::unexpected(engine.error());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  auto result = (*engine)->transcribe(*samples, RecognitionOptions{}, stop);
  if (!result) return std::unexpected(TranscriptionErrors::fromSpeechEngine(result.error()));
  return result->text();
}

std::shared_ptr<PocketsphinxStream> PocketsphinxRecognizerPath::previewStream() {
  // Waits for a running preview call, as that holds the mutex while it decodes.
  std::lock_guard lock(previewMutex_);
  return preview_;
}

std::optional<std::string> PocketsphinxRecognizerPath::transcribePartial(std::span<const float> samples,
                                                                         const std::optional<std::string>&,
                                                                         std::stop_token stop) {
  // Checked before locking and loading: 15999 samples answer absent without loading the model,
  // 16000 go on.
  if (samples.size() < partialMinimumSamples || stop.stop_requested()) return std::nullopt;
  std::lock_guard lock(previewMutex_);
  if (!preview_ && !previewUnavailable_) {
    auto loaded = PocketsphinxStream::load(modelFolder_);
    if (!loaded) {
      MurlaLog::transcription().error("Built-in recognizer preview unavailable: %{public}s", loaded.error().message);
      // Unlike the full recogniser, a failed load is final for this object; later calls skip the
      // load and answer absent at the check below.
      previewUnavailable_ = true;
      return std::nullopt;
    }
    preview_ = std::move(*loaded);
  }
  if (!preview_) return std::nullopt;
  // Tokens without a stop state compare equal to each other, so equality alone would join separate
  // recordings; hence the stop_possible test. Storing the token keeps its state alive, so a later
  // recording's token cannot be mistaken for it.
  if (!stop.stop_possible() || stop != previewToken_) {
    preview_->restart();
    previewToken_ = stop;
  }
  auto text = preview_->feed(samples, stop);
  if (!text) return std::nullopt;
  return std::move(*text);
}
