#pragma once
// What the two ggml speech engines (Whisper, Parakeet) share when their models load and decode: the
// file checks before the engine sees the file, exceptions stopped at the engine's boundary, and the stop
// token as the engines' abort callback.
#include <exception>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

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

}  // namespace GgmlEngineLoading
