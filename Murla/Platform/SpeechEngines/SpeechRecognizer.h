#pragma once
// Our own small interface over the speech engines (Whisper, Parakeet TDT, the built-in recogniser), so
// that the transcription service and its tests can use any of them, or a fake, the same way.
//
// A recogniser is a loaded model. transcribe() takes 16 kHz mono samples in -1 .. 1 and answers the
// recognised segments. Calls on one recogniser are serialised inside it (an engine context runs one
// decoding at a time); separate recognisers run in parallel. A stop request ends a running decoding
// early with Code::cancelled.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int speechSampleRate = 16000;

struct SpeechEngineError {
  enum class Code {
    modelMissing,         // no file at the model's path
    modelInvalid,         // not a model of this engine, or cut short (an interrupted download)
    loadFailed,           // the engine refused the model (out of memory, unsupported variant)
    unsupportedLanguage,  // a language code the engine does not know
    unsupportedAudio,     // an audio file that cannot be read or converted to 16 kHz mono
    transcriptionFailed,  // the engine failed while decoding
    cancelled,            // the caller's stop token was triggered
  };
  Code code;
  std::string message;
};

struct RecognizedSegment {
  std::string text;
  std::int64_t startMilliseconds = 0;
  std::int64_t endMilliseconds = 0;
};

struct Recognition {
  std::vector<RecognizedSegment> segments;
  std::optional<std::string> language;  // the language the engine used or detected, when it tells

  // The segment texts in order, joined with `separator`, untrimmed.
  std::string text(std::string_view separator = " ") const;
};

// Decoding settings. Engines use what they support and ignore the rest (Parakeet and the built-in
// recogniser take no language or temperature).
struct RecognitionOptions {
  std::optional<std::string> language;  // an ISO 639-1 code such as "en"; absent: detect
  bool translate = false;               // translate into English instead of transcribing
  float temperature = 0.0f;
  float temperatureIncrement = 0.2f;    // step for fallback decoding; 0 switches fallback off
  float compressionRatioThreshold = 2.4f;
  float logProbabilityThreshold = -1.0f;
  float noSpeechThreshold = 0.6f;
  bool withoutTimestamps = true;
  bool suppressBlank = true;
  int maxTokensPerSegment = 0;          // 0: no limit
  std::string initialPrompt;
  int threads = 0;                      // 0: EngineThreads::foreground()
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;

  virtual std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples,
                                                                   const RecognitionOptions& options,
                                                                   std::stop_token stop = {}) = 0;

  // A short name for log lines: "whisper", "parakeet", "pocketsphinx".
  virtual std::string_view engineName() const = 0;
};

namespace SpeechEngines {
// A segment from an engine's times in hundredths of a second, kept inside the audio that was given
// (sampleCount samples at 16 kHz) and in order; engines can report times outside it on noise.
RecognizedSegment boundedSegment(std::string text, std::int64_t startCentiseconds, std::int64_t endCentiseconds,
                                 std::size_t sampleCount);
}  // namespace SpeechEngines
