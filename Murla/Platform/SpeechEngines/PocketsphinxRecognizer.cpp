#include "Murla/Platform/SpeechEngines/PocketsphinxRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <vector>

#include "Murla/Platform/SpeechEngines/SpeechAudio.h"

namespace fs = std::filesystem;

namespace {

SpeechEngineError failure(SpeechEngineError::Code code, std::string message) { return {code, std::move(message)}; }

void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });  // its progress lines would go to standard error
}

}  // namespace

fs::path PocketsphinxRecognizer::defaultModelFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

std::expected<std::unique_ptr<PocketsphinxRecognizer>, SpeechEngineError> PocketsphinxRecognizer::load(
    const fs::path& modelFolder) {
  quietLibraryLog();
  const fs::path acoustic = modelFolder / "en-us";
  const fs::path language = modelFolder / "en-us.lm.bin";
  const fs::path dictionary = modelFolder / "cmudict-en-us.dict";
  std::error_code ec;
  if (!fs::is_directory(acoustic, ec) || !fs::is_regular_file(language, ec) || !fs::is_regular_file(dictionary, ec))
    return std::unexpected(failure(SpeechEngineError::Code::modelMissing,
                                   "The English speech model is not installed in " + modelFolder.string()));
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                                 dictionary.c_str(), "-samprate", "16000", nullptr);
  if (!config)
    return std::unexpected(failure(SpeechEngineError::Code::loadFailed, "The speech recogniser rejected its settings"));
  ps_decoder_t* decoder = ps_init(config);
  if (!decoder) {
    cmd_ln_free_r(config);
    return std::unexpected(failure(SpeechEngineError::Code::modelInvalid,
                                   "The English speech model in " + modelFolder.string() + " could not be loaded"));
  }
  return std::unique_ptr<PocketsphinxRecognizer>(new PocketsphinxRecognizer(config, decoder));
}

PocketsphinxRecognizer::~PocketsphinxRecognizer() {
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

std::expected<Recognition, SpeechEngineError> PocketsphinxRecognizer::transcribe(std::span<const float> samples,
                                                                                 const RecognitionOptions&,
                                                                                 std::stop_token stop) {
  const std::vector<std::int16_t> pcm = SpeechAudio::toPcm16(samples);

  std::lock_guard lock(mutex_);
  if (ps_start_utt(decoder_) < 0)
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser did not start"));
  for (std::size_t offset = 0; offset < pcm.size(); offset += blockSamples) {
    if (stop.stop_requested()) {
      ps_end_utt(decoder_);
      return std::unexpected(failure(SpeechEngineError::Code::cancelled, "Transcription cancelled"));
    }
    std::size_t count = std::min(blockSamples, pcm.size() - offset);
    if (ps_process_raw(decoder_, pcm.data() + offset, count, FALSE, FALSE) < 0) {
      ps_end_utt(decoder_);
      return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed"));
    }
  }
  if (ps_end_utt(decoder_) < 0)
    return std::unexpected(failure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed"));

  Recognition recognition;
  recognition.language = "en";
  int32 score = 0;
  const char* hypothesis = ps_get_hyp(decoder_, &score);
  if (hypothesis && *hypothesis) {
    const std::int64_t length = static_cast<std::int64_t>(samples.size()) * 1000 / speechSampleRate;
    recognition.segments.push_back({hypothesis, 0, length});
  }
  return recognition;
}
