/*
 * Runs Parakeet models through the parakeet C interface. Loading goes through the opener shared by
 * the ggml engines, which gives back a context that the recogniser then owns and frees in its
 * destructor. Transcribing fills in the engine's parameters and hands them, with the mutex and the
 * context, to the shared decoding function. The caller's stop token reaches the engine through two
 * callbacks.
 */
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"

#include <parakeet.h>

#include "Murla/Platform/SpeechEngines/GgmlEngineLoading.h"
#include "MurlaCore/Shared/EngineThreads.h"

namespace {

using GgmlEngineLoading::failure;
using GgmlEngineLoading::stopRequested;

// The engine asks here whether it may go on, while the abort callback asks whether to stop, hence
// the negation.
bool encoderMayBegin(parakeet_context*, parakeet_state*, void* stop) { return !stopRequested(stop); }

constexpr GgmlEngineLoading::FullDecoding<parakeet_context, parakeet_full_params> decoding{
    parakeet_full, parakeet_full_n_segments, parakeet_full_get_segment_text, parakeet_full_get_segment_t0,
    parakeet_full_get_segment_t1};

}  // namespace

std::expected<std::unique_ptr<ParakeetRecognizer>, SpeechEngineError> ParakeetRecognizer::load(
    const std::filesystem::path& modelFile) {
  auto context = GgmlEngineLoading::open(modelFile, GgmlModelFile::Format::parakeet, "Parakeet", [](const char* path) {
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    return parakeet_init_from_file_with_params(path, params);
  });
  if (!context) return std::unexpected(context.error());
  return std::unique_ptr<ParakeetRecognizer>(new ParakeetRecognizer(*context));
}

ParakeetRecognizer::~ParakeetRecognizer() { parakeet_free(context_); }

std::expected<Recognition, SpeechEngineError> ParakeetRecognizer::transcribe(std::span<const float> samples,
                                                                             const RecognitionOptions& options,
                                                                             std::stop_token stop) {
  parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  // Zero or a negative count means the caller leaves the choice to the application's foreground
  // setting.
  params.n_threads = options.threads > 0 ? options.threads : EngineThreads::foreground();
  params.no_context = true;
  params.abort_callback = stopRequested;
  // The engine gets the address of this function's own parameter, which stays valid because decode
  // returns before transcribe does.
  params.abort_callback_user_data = &stop;
  params.encoder_begin_callback = encoderMayBegin;
  params.encoder_begin_callback_user_data = &stop;

  return GgmlEngineLoading::decode(mutex_, context_, decoding, "Parakeet", params, samples, stop);
}
