/*
 * Drives pocketsphinx through function pointers taken from a library that is opened on first use.
 * Opening a decoder checks the model files, builds the engine's settings and then the decoder from
 * them. After that an utterance runs through start, process and end, and the hypothesis can be
 * read along the way or afterwards. The open-utterance flag ties these calls together, so that a
 * start can close what an earlier run left open.
 */
#include "Murla/Platform/SpeechEngines/PocketsphinxDecoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <vector>

#include "Murla/Platform/SharedLibrary/SharedLibrary.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace fs = std::filesystem;

namespace {

// Saves spelling out the error type at the failure returns; it converts to any of the expected
// results used here.
std::unexpected<SpeechEngineError> decoderFailure(SpeechEngineError::Code code, std::string message) {
  return std::unexpected(SpeechEngineError{code, std::move(message)});
}

// The engine's functions, from libpocketsphinx opened when the first decoder is made (sphinxbase's come
// with it, as its dependency): only the built-in recogniser uses them, and the two libraries bring BLAS,
// LAPACK and the Fortran runtime, which would otherwise load at start.
struct Pocketsphinx {
  // Each pointer takes its type from the header's declaration, so a signature that changes there
  // changes here too. They stay null until the library is bound.
  decltype(&::err_set_logfp) errSetLogfp = nullptr;
  decltype(&::cmd_ln_init) cmdLnInit = nullptr;
  decltype(&::cmd_ln_free_r) cmdLnFree = nullptr;
  decltype(&::ps_args) args = nullptr;
  decltype(&::ps_init) init = nullptr;
  decltype(&::ps_free) free = nullptr;
  decltype(&::ps_start_utt) startUtt = nullptr;
  decltype(&::ps_process_raw) processRaw = nullptr;
  decltype(&::ps_end_utt) endUtt = nullptr;
  decltype(&::ps_get_hyp) getHyp = nullptr;
};

// The static inside the function is built at the first call, and the language makes that safe when
// several threads arrive together. All decoders share this one instance.
LibraryOnUse<Pocketsphinx>& pocketsphinxLibrary() {
  static LibraryOnUse<Pocketsphinx> library(
      {MURLA_SONAME_POCKETSPHINX, "The built-in recogniser", &MurlaLog::transcription,
       [](SharedLibrary& library, Pocketsphinx& engine) {
         library.bind(engine.errSetLogfp, "err_set_logfp");
         library.bind(engine.cmdLnInit, "cmd_ln_init");
         library.bind(engine.cmdLnFree, "cmd_ln_free_r");
         library.bind(engine.args, "ps_args");
         library.bind(engine.init, "ps_init");
         library.bind(engine.free, "ps_free");
         library.bind(engine.startUtt, "ps_start_utt");
         library.bind(engine.processRaw, "ps_process_raw");
         library.bind(engine.endUtt, "ps_end_utt");
         library.bind(engine.getHyp, "ps_get_hyp");
       },
       // Its progress lines would go to standard error.
       [](const Pocketsphinx& engine) { engine.errSetLogfp(nullptr); }});
  return library;
}

// The library, opened once from any thread; nullptr when it cannot be.
const Pocketsphinx* pocketsphinx() {
  // Gives a plain pointer for callers that don't need the reason for a failure; open asks the
  // library itself because it reports that reason.
  const auto& engine = pocketsphinxLibrary().get();
  return engine ? &*engine : nullptr;
}

}  // namespace

// A decoder exists only once the library was found.
void PocketsphinxDecoder::Free::operator()(ps_decoder_s* decoder) const { pocketsphinx()->free(decoder); }
void PocketsphinxDecoder::Free::operator()(cmd_ln_s* config) const { pocketsphinx()->cmdLnFree(config); }

fs::path PocketsphinxDecoder::defaultModelFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

std::expected<PocketsphinxDecoder, SpeechEngineError> PocketsphinxDecoder::open(const fs::path& modelFolder,
                                                                               Search search) {
  // Taken by reference, since the engine pointer below points into the object the library holder
  // keeps.
  const auto& opened = pocketsphinxLibrary().get();
  if (!opened)
    return decoderFailure(SpeechEngineError::Code::loadFailed,
                          "The built-in speech recogniser is not installed: " + opened.error().message());
  const Pocketsphinx* engine = &*opened;
  const fs::path acoustic = modelFolder / "en-us";
  const fs::path language = modelFolder / "en-us.lm.bin";
  const fs::path dictionary = modelFolder / "cmudict-en-us.dict";
  std::error_code ec;
  // The overloads with an error code don't throw, so a folder that can't be read counts as a
  // missing model. The acoustic model is a folder, the other two are files.
  if (!fs::is_directory(acoustic, ec) || !fs::is_regular_file(language, ec) || !fs::is_regular_file(dictionary, ec))
    return decoderFailure(SpeechEngineError::Code::modelMissing,
                          "The English speech model is not installed in " + modelFolder.string());
  // One choice switches both later passes, since fwdflat is the second pass and bestpath the
  // search over the finished utterance.
  const char* laterPasses = search == Search::full ? "yes" : "no";
  // The settings are a variable argument list of name and value pairs, so the closing nullptr is
  // what ends it. TRUE asks for strict parsing, which makes an unknown name an error. The sample
  // rate has to match the 16 kHz samples that process is given.
  std::unique_ptr<cmd_ln_s, Free> config(engine->cmdLnInit(nullptr, engine->args(), TRUE, "-hmm", acoustic.c_str(),
                                                            "-lm", language.c_str(), "-dict", dictionary.c_str(),
                                                            "-samprate", "16000", "-fwdflat", laterPasses,
                                                            "-bestpath", laterPasses, nullptr));
  if (!config)
    return decoderFailure(SpeechEngineError::Code::loadFailed, "The speech recogniser rejected its settings");
  std::unique_ptr<ps_decoder_s, Free> decoder(engine->init(config.get()));
  if (!decoder)
    return decoderFailure(SpeechEngineError::Code::modelInvalid,
                          "The English speech model in " + modelFolder.string() + " could not be loaded");
  return PocketsphinxDecoder(std::move(config), std::move(decoder));
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::start() {
  // The engine refuses to start an utterance while one is open.
  if (inUtterance_) (void)end();
  // The flag below is set after the engine has accepted the start, so a refused start leaves no
  // utterance marked as open.
  if (pocketsphinx()->startUtt(decoder_.get()) < 0)
    return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser did not start");
  inUtterance_ = true;
  return {};
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::process(std::span<const float> samples,
                                                                    std::stop_token stop, std::size_t* decoded) {
  // The whole span is converted before the first block; an empty span skips the loop and succeeds.
  const std::vector<std::int16_t> pcm = SpeechAudio::toPcm16(samples);
  for (std::size_t offset = 0; offset < pcm.size(); offset += blockSamples) {
    if (stop.stop_requested())
      return decoderFailure(SpeechEngineError::Code::cancelled, "Transcription cancelled");
    // The last block may be shorter: 2500 samples go in as 1024, 1024 and 452.
    const std::size_t count = std::min(blockSamples, pcm.size() - offset);
    // The two FALSE arguments tell the engine to search these samples now rather than just store
    // them, and that they are not the whole utterance.
    if (pocketsphinx()->processRaw(decoder_.get(), pcm.data() + offset, count, FALSE, FALSE) < 0)
      return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed");
    // Added to the caller's count once the engine has taken the block. If the third block fails,
    // the count has grown by 2048, which tells the caller where to resume.
    if (decoded) *decoded += count;
  }
  return {};
}

std::expected<void, SpeechEngineError> PocketsphinxDecoder::end() {
  // Cleared before the call, so that after a failed end the next start does not try to end the
  // same utterance again.
  inUtterance_ = false;
  if (pocketsphinx()->endUtt(decoder_.get()) < 0)
    return decoderFailure(SpeechEngineError::Code::transcriptionFailed, "The speech recogniser failed");
  return {};
}

std::string PocketsphinxDecoder::hypothesis() {
  // The engine wants somewhere to put the score; it is not used.
  int32 score = 0;
  const char* text = pocketsphinx()->getHyp(decoder_.get(), &score);
  // The engine answers null when it has no hypothesis, and a std::string must not be built from
  // null. The text is copied, so the result does not depend on the engine's buffer.
  return text ? text : "";
}
