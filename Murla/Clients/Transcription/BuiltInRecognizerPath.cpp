#include "Murla/Clients/Transcription/BuiltInRecognizerPath.h"

#include <limits>

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Platform/AudioFile/AudioFileWriter.h"
#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"

namespace fs = std::filesystem;

PocketsphinxRecognizerPath::PocketsphinxRecognizerPath(fs::path modelFolder)
    : modelFolder_(modelFolder.empty() ? PocketsphinxRecognizer::defaultModelFolder() : std::move(modelFolder)) {}

std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> PocketsphinxRecognizerPath::recognizer() {
  std::lock_guard lock(mutex_);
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
  if (language && *language != "en" && !language->starts_with("en-") && !language->starts_with("en_"))
    MurlaLog::transcription().notice("Built-in recognizer knows English only; language %{public}s falls back to English",
                                     *language);
  auto engine = recognizer();
  if (!engine) return std::unexpected(engine.error());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  auto result = (*engine)->transcribe(*samples, RecognitionOptions{}, stop);
  if (!result) return std::unexpected(TranscriptionErrors::fromSpeechEngine(result.error()));
  return result->text();
}

std::optional<fs::path> PocketsphinxRecognizerPath::writePartialSnapshot(std::span<const float> samples) {
  if (samples.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  auto path = PrivateTempDirectory::file("murla-apple-partial-" + Uuid::random().uuidString() + ".wav");
  if (!path) return std::nullopt;
  auto writer = AudioFileWriter::create(*path, 16000, 1);
  if (!writer) return std::nullopt;
  if (!writer->write(samples) || !writer->close()) {
    std::error_code ignored;
    fs::remove(*path, ignored);
    return std::nullopt;
  }
  return *path;
}

std::optional<std::string> PocketsphinxRecognizerPath::transcribePartial(std::span<const float> samples,
                                                                         const std::optional<std::string>& language) {
  if (samples.size() < partialMinimumSamples) return std::nullopt;
  auto snapshot = writePartialSnapshot(samples);
  if (!snapshot) return std::nullopt;
  auto text = transcribe(*snapshot, language, {});
  std::error_code ignored;
  fs::remove(*snapshot, ignored);
  if (!text) return std::nullopt;
  return *text;
}
