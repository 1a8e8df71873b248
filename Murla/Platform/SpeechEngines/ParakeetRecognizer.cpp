#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"

#include <parakeet.h>

#include <exception>

#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "Murla/Platform/SpeechEngines/GgmlModelFile.h"

namespace {

SpeechEngineError failure(SpeechEngineError::Code code, std::string message) { return {code, std::move(message)}; }

bool abortRequested(void* stop) { return static_cast<std::stop_token*>(stop)->stop_requested(); }

bool encoderMayBegin(parakeet_context*, parakeet_state*, void* stop) { return !abortRequested(stop); }

}  // namespace

std::expected<std::unique_ptr<ParakeetRecognizer>, SpeechEngineError> ParakeetRecognizer::load(
    const std::filesystem::path& modelFile) {
  EngineLogging::installForSpeechEngines();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(modelFile, ec))
    return std::unexpected(failure(SpeechEngineError::Code::modelMissing, "No Parakeet model at " + modelFile.string()));

  if (std::string problem = GgmlModelFile::problem(modelFile, GgmlModelFile::Format::parakeet); !problem.empty())
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "Parakeet model " + modelFile.filename().string() + ": " + problem));
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;

  parakeet_context* context = nullptr;
  try {
    context = parakeet_init_from_file_with_params(modelFile.c_str(), params);
  } catch (const std::exception& e) {
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "Not a Parakeet model (" + modelFile.filename().string() + "): " + e.what()));
  }
  if (!context)
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "Not a Parakeet model: " + modelFile.filename().string()));
  return std::unique_ptr<ParakeetRecognizer>(new ParakeetRecognizer(context));
}

ParakeetRecognizer::~ParakeetRecognizer() { parakeet_free(context_); }

std::expected<Recognition, SpeechEngineError> ParakeetRecognizer::transcribe(std::span<const float> samples,
                                                                             const RecognitionOptions& options,
                                                                             std::stop_token stop) {
  parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  params.n_threads = options.threads > 0 ? options.threads : SpeechEngines::defaultThreadCount();
  params.no_context = true;
  params.abort_callback = abortRequested;
  params.abort_callback_user_data = &stop;
  params.encoder_begin_callback = encoderMayBegin;
  params.encoder_begin_callback_user_data = &stop;

  std::lock_guard lock(mutex_);
  if (stop.stop_requested())
    return std::unexpected(failure(SpeechEngineError::Code::cancelled, "Transcription cancelled"));
  int status = 0;
  try {
    status = parakeet_full(context_, params, samples.data(), static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed,
                                   std::string("Parakeet failed: ") + e.what()));
  }
  if (stop.stop_requested())
    return std::unexpected(failure(SpeechEngineError::Code::cancelled, "Transcription cancelled"));
  if (status != 0)
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed,
                                   "Parakeet failed with status " + std::to_string(status)));

  Recognition recognition;
  const int count = parakeet_full_n_segments(context_);
  for (int i = 0; i < count; ++i) {
    const char* text = parakeet_full_get_segment_text(context_, i);
    recognition.segments.push_back(SpeechEngines::boundedSegment(text ? text : "", parakeet_full_get_segment_t0(context_, i),
                                                                   parakeet_full_get_segment_t1(context_, i), samples.size()));
  }
  return recognition;
}
