/*
 * Runs whisper.cpp behind the SpeechRecognizer interface. load() opens a model for the CPU and
 * hands the engine context to a new recogniser, which owns it until destruction. transcribe()
 * checks the language, maps the options to engine parameters and leaves the decoding to the shared
 * GgmlEngineLoading::decode, passing the mutex, the context and a table of engine functions. The
 * caller's stop token reaches the engine through two callbacks.
 */
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"

#include <whisper.h>

#include "Murla/Platform/SpeechEngines/GgmlEngineLoading.h"
#include "MurlaCore/Shared/EngineThreads.h"

namespace {

using GgmlEngineLoading::failure;
using GgmlEngineLoading::stopRequested;

// Whisper starts the encoder only on true, while its abort callback ends the work on true, hence
// the negation here.
bool encoderMayBegin(whisper_context*, whisper_state*, void* stop) { return !stopRequested(stop); }

// The engine calls that the shared decoding needs: run, count the segments, then read the text,
// start and end of each.
constexpr GgmlEngineLoading::FullDecoding<whisper_context, whisper_full_params> decoding{
    whisper_full, whisper_full_n_segments, whisper_full_get_segment_text, whisper_full_get_segment_t0,
    whisper_full_get_segment_t1};

}  // namespace

std::expected<std::unique_ptr<WhisperRecognizer>, SpeechEngineError> WhisperRecognizer::load(
    const std::filesystem::path& modelFile) {
  auto context = GgmlEngineLoading::open(modelFile, GgmlModelFile::Format::whisper, "Whisper", [](const char* path) {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    return whisper_init_from_file_with_params(path, params);
  });
  if (!context) return std::unexpected(context.error());
  // The constructor is private, so std::make_unique cannot reach it. From here on the recogniser
  // owns the context and frees it.
  return std::unique_ptr<WhisperRecognizer>(new WhisperRecognizer(*context));
}

WhisperRecognizer::~WhisperRecognizer() { whisper_free(context_); }

bool WhisperRecognizer::isMultilingual() const { return whisper_is_multilingual(context_) != 0; }

std::expected<Recognition, SpeechEngineError> WhisperRecognizer::transcribe(std::span<const float> samples,
                                                                            const RecognitionOptions& options,
                                                                            std::stop_token stop) {
  // An absent, empty or "auto" language means detection and skips this check. whisper_lang_id
  // answers -1 for an unknown code, which is refused here before any decoding starts.
  if (options.language && !options.language->empty() && *options.language != "auto" &&
      whisper_lang_id(options.language->c_str()) < 0)
    return std::unexpected(failure(SpeechEngineError::Code::unsupportedLanguage,
                                   "Whisper does not know the language '" + *options.language + "'"));

  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.n_threads = options.threads > 0 ? options.threads : EngineThreads::foreground();
  params.translate = options.translate;
  // Text from an earlier call on this context is not used as a prompt, so each transcription
  // stands on its own.
  params.no_context = true;
  params.no_timestamps = options.withoutTimestamps;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.max_tokens = options.maxTokensPerSegment;
  params.suppress_blank = options.suppressBlank;
  params.temperature = options.temperature;
  params.temperature_inc = options.temperatureIncrement;
  params.entropy_thold = options.compressionRatioThreshold;
  params.logprob_thold = options.logProbabilityThreshold;
  params.no_speech_thold = options.noSpeechThreshold;
  // The engine gets a borrowed pointer, here and for the language. Both strings belong to the
  // caller's options, which outlive this blocking call.
  params.initial_prompt = options.initialPrompt.empty() ? nullptr : options.initialPrompt.c_str();
  const bool detect = !options.language || options.language->empty() || *options.language == "auto";
  params.language = detect ? "auto" : options.language->c_str();
  params.detect_language = false;  // true would stop after detecting
  params.abort_callback = stopRequested;
  // Points at this function's own parameter, which is valid because decode is handed the work and
  // finishes it before the function returns.
  params.abort_callback_user_data = &stop;
  params.encoder_begin_callback = encoderMayBegin;
  params.encoder_begin_callback_user_data = &stop;

  return GgmlEngineLoading::decode(mutex_, context_, decoding, "Whisper", params, samples, stop,
                                   [](whisper_context* context, Recognition& recognition) {
                                     // A negative id means no language is known; the recognition's
                                     // language then stays absent.
                                     if (int id = whisper_full_lang_id(context); id >= 0) {
                                       if (const char* code = whisper_lang_str(id)) recognition.language = code;
                                     }
                                   });
}
