#pragma once
// What the two ggml speech engines (Whisper, Parakeet) share when their models load and decode: the
// file checks before the engine sees the file, exceptions stopped at the engine's boundary, the stop
// token as the engines' abort callback, and one full decoding at a time with its segments collected.
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>

#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "Murla/Platform/SpeechEngines/GgmlModelFile.h"
#include "Murla/Platform/SpeechEngines/SpeechRecognizer.h"

namespace GgmlEngineLoading {

inline SpeechEngineError failure(SpeechEngineError::Code code, std::string message) {
  return {code, std::move(message)};
}

// For the engines' abort callbacks; `stop` is a std::stop_token*.
inline bool stopRequested(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

// Checks the file, then calls `init(path)` (which answers the engine's context or null).
template <class Init>
auto open(const std::filesystem::path& modelFile, GgmlModelFile::Format format, std::string_view engine, Init init)
    -> std::expected<decltype(init(modelFile.c_str())), SpeechEngineError> {
  EngineLogging::installForSpeechEngines();
  const std::string name(engine);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(modelFile, ec))
    return std::unexpected(failure(SpeechEngineError::Code::modelMissing, "No " + name + " model at " + modelFile.string()));
  if (std::string problem = GgmlModelFile::problem(modelFile, format); !problem.empty())
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   name + " model " + modelFile.filename().string() + ": " + problem));
  decltype(init(modelFile.c_str())) context = nullptr;
  try {
    context = init(modelFile.c_str());
  } catch (const std::exception& e) {
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "Not a " + name + " model (" + modelFile.filename().string() + "): " + e.what()));
  }
  if (!context)
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "Not a " + name + " model: " + modelFile.filename().string()));
  return context;
}

// An engine's full-decoding call and the readers of the segments it leaves in its context.
template <class Context, class Params>
struct FullDecoding {
  int (*full)(Context*, Params, const float*, int);
  int (*segmentCount)(Context*);
  const char* (*segmentText)(Context*, int);
  std::int64_t (*segmentStart)(Context*, int);
  std::int64_t (*segmentEnd)(Context*, int);
};

// What a caller reads from the context after a run besides the segments (not deduced, so that a
// lambda can be given).
template <class Context>
using ReadMore = std::type_identity_t<void (*)(Context*, Recognition&)>;

// Decodes `samples` with `params` while holding `mutex` (the context decodes one request at a time).
// A stop requested before or during the run is a cancellation; an exception or a non-zero status is a
// failure named after `engine`. `readMore`, when given, reads what else the run left in the context
// before the lock is released.
template <class Context, class Params>
std::expected<Recognition, SpeechEngineError> decode(std::mutex& mutex, Context* context,
                                                     const FullDecoding<Context, Params>& decoding,
                                                     std::string_view engine, const Params& params,
                                                     std::span<const float> samples, const std::stop_token& stop,
                                                     ReadMore<Context> readMore = nullptr) {
  std::lock_guard lock(mutex);
  if (stop.stop_requested())
    return std::unexpected(failure(SpeechEngineError::Code::cancelled, "Transcription cancelled"));
  int status = 0;
  try {
    status = decoding.full(context, params, samples.data(), static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed,
                                   std::string(engine) + " failed: " + e.what()));
  }
  if (stop.stop_requested())
    return std::unexpected(failure(SpeechEngineError::Code::cancelled, "Transcription cancelled"));
  if (status != 0)
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed,
                                   std::string(engine) + " failed with status " + std::to_string(status)));

  Recognition recognition;
  const int count = decoding.segmentCount(context);
  recognition.segments.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    const char* text = decoding.segmentText(context, i);
    recognition.segments.push_back(SpeechEngines::boundedSegment(text ? text : "", decoding.segmentStart(context, i),
                                                                 decoding.segmentEnd(context, i), samples.size()));
  }
  if (readMore) readMore(context, recognition);
  return recognition;
}

}  // namespace GgmlEngineLoading
