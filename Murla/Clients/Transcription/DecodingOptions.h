#pragma once
// The Whisper engine's decoding options, as the dictation builds them for every transcription and the
// live preview for partial text. The service uses them for Whisper models and takes the language from
// them for the built-in recogniser; Parakeet models use none of them. Settings whisper.cpp has no
// counterpart for (prefill cache, window clip time, top-K of a greedy decoder …) are kept for the record
// and ignored by the engine.
#include <optional>
#include <string>
#include <vector>

struct DecodingOptions {
  enum class Task { transcribe, translate };
  enum class ChunkingStrategy { none, voiceActivityDetection };

  bool verbose = false;
  Task task = Task::transcribe;
  std::optional<std::string> language;  // absent: detect
  bool detectLanguage = true;
  float temperature = 0.0f;
  float temperatureIncrementOnFallback = 0.2f;
  int temperatureFallbackCount = 5;
  int sampleLength = 224;  // tokens
  int topK = 5;
  bool usePrefillPrompt = true;
  bool usePrefillCache = true;
  bool skipSpecialTokens = false;
  bool withoutTimestamps = false;
  bool wordTimestamps = false;
  std::optional<float> maxInitialTimestamp;
  std::optional<int> maxWindowSeek;
  std::vector<float> clipTimestamps;
  float windowClipTime = 1.0f;
  std::vector<int> promptTokens;
  std::vector<int> prefixTokens;
  bool suppressBlank = false;
  std::vector<int> suppressTokens;
  float compressionRatioThreshold = 2.4f;
  float logProbThreshold = -1.0f;
  float firstTokenLogProbThreshold = -1.5f;
  float noSpeechThreshold = 0.6f;
  std::optional<int> concurrentWorkerCount;
  std::optional<ChunkingStrategy> chunkingStrategy;

  bool operator==(const DecodingOptions&) const = default;

  // What the dictation passes for a finished recording: the output language fixed when set, detected
  // otherwise; timestamps on; voice-activity chunking.
  static DecodingOptions forDictation(std::optional<std::string> outputLanguage);
  // What the live preview uses for partial text: as above, but without timestamps and without chunking.
  static DecodingOptions forLivePreview(std::optional<std::string> outputLanguage);
};
