/*
 * Builds the two option sets by starting from the defaults of DecodingOptions and changing a few
 * fields; detectLanguage is the opposite of a language being given, so "fr" turns detection off.
 */
#include "Murla/Clients/Transcription/DecodingOptions.h"

DecodingOptions DecodingOptions::forDictation(std::optional<std::string> outputLanguage) {
  DecodingOptions options;
  options.detectLanguage = !outputLanguage.has_value();
  options.language = std::move(outputLanguage);
  options.chunkingStrategy = ChunkingStrategy::voiceActivityDetection;
  return options;
}

DecodingOptions DecodingOptions::forLivePreview(std::optional<std::string> outputLanguage) {
  DecodingOptions options;
  options.detectLanguage = !outputLanguage.has_value();
  options.language = std::move(outputLanguage);
  options.withoutTimestamps = true;
  return options;
}
