/*
 * Copies the decoding options field by field into a default-made recogniser options object, so a
 * field that is not assigned here keeps its default.
 */
#include "Murla/Clients/Transcription/WhisperDecoding.h"

RecognitionOptions whisperRecognitionOptions(const DecodingOptions& options) {
  RecognitionOptions recognition;
  // An empty language string counts as no language given.
  if (!options.detectLanguage && options.language && !options.language->empty())
    recognition.language = options.language;
  recognition.translate = options.task == DecodingOptions::Task::translate;
  recognition.temperature = options.temperature;
  recognition.temperatureIncrement =
      options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0f;
  recognition.compressionRatioThreshold = options.compressionRatioThreshold;
  recognition.logProbabilityThreshold = options.logProbThreshold;
  recognition.noSpeechThreshold = options.noSpeechThreshold;
  recognition.withoutTimestamps = options.withoutTimestamps;
  recognition.suppressBlank = options.suppressBlank;
  // A missing, zero or negative count leaves the default thread count in place.
  if (options.concurrentWorkerCount && *options.concurrentWorkerCount > 0)
    recognition.threads = *options.concurrentWorkerCount;
  return recognition;
}
