#include "Murla/Platform/SpeechEngines/PocketsphinxDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "Murla/Platform/SpeechEngines/SpeechAudio.h"

namespace fs = std::filesystem;

namespace {

std::unexpected<SpeechEngineError> decoderFailure(SpeechEngineError::Code code, std::string message) {
  return std::unexpected(SpeechEngineError{code, std::move(message)});
}

void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });  // its progress lines would go to standard error
}

}  // namespace

void PocketsphinxDecoder::Free::operator()(ps_decoder_s* decoder) const { ps_free(decoder); }
void PocketsphinxDecoder::Free::operator()(cmd_ln_s* config) const { cmd_ln_free_r(config); }

fs::path PocketsphinxDecoder::defaultModelFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

std::expected<PocketsphinxDecoder, SpeechEngineError> PocketsphinxDecoder::open(const fs::path& modelFolder,
                                                                               Search search) {
  quietLibraryLog();
  const fs::path acoustic = modelFolder / "en-us";
  const fs::path language = modelFolder / "en-us.lm.bin";
  const fs::path dictionary = modelFolder / "cmudict-en-us.dict";
  std::error_code ec;
  if (!fs::is_directory(acoustic, ec) || !fs::is_regular_file(language, ec) || !fs::is_regular_file(dictionary, ec))
    return decoderFailure(SpeechEngineError::Code::modelMissing,
                          "The English speech model is not installed in " + modelFolder.string());
  const char* laterPasses = search == Search::full ? "yes" : "no";
  std::unique_ptr<cmd_ln_s, Free> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm",
                                                     language.c_str(), "-dict", dictionary.c_str(), "-samprate",
                                                     "16000", "-fwdflat", laterPasses, "-bestpath", laterPasses,
                                                     nullptr));
  if (!config)
    return decoderFailure(SpeechEngineError::Code::loadFailed, "The speech recogniser rejected its settings");
  std::unique_ptr<ps_decoder_s, Free> decoder(ps_init(config.get()));
  if (!decoder)
    return decoderFailure(SpeechEngineError::Code::modelInvalid,
                          "The English speech model in " + modelFolder.string() + " could not be loaded");
  return PocketsphinxDecoder(std::move(config), std::move(decoder));
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::start() {
  // The engine refuses to start an utterance while one is open.
  if (inUtterance_) (void)end();
  if (ps_start_utt(decoder_.get()) < 0)
    return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser did not start");
  inUtterance_ = true;
  return {};
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::process(std::span<const float> samples,
                                                                    std::stop_token stop, std::size_t* decoded) {
  const std::vector<std::int16_t> pcm = SpeechAudio::toPcm16(samples);
  for (std::size_t offset = 0; offset < pcm.size(); offset += blockSamples) {
    if (stop.stop_requested())
      return decoderFailure(SpeechEngineError::Code::cancelled, "Transcription cancelled");
    const std::size_t count = std::min(blockSamples, pcm.size() - offset);
    if (ps_process_raw(decoder_.get(), pcm.data() + offset, count, FALSE, FALSE) < 0)
      return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed");
    if (decoded) *decoded += count;
  }
  return {};
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::end() {
  inUtterance_ = false;
  if (ps_end_utt(decoder_.get()) < 0)
    return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed");
  return {};
}

std::string PocketsphinxDecoder::hypothesis() {
  int32 score = 0;
  const char* text = ps_get_hyp(decoder_.get(), &score);
  return text ? text : "";
}
