/*
 * Finds, downloads and loads Parakeet model files and runs two recognisers on them: asr_ for whole
 * files and live samples, eou_ for streaming. Both loads go through fetchAndLoad(), which settles
 * the file name, downloads what is missing and builds an engine. The transcribing methods take a
 * shared copy of the loaded recogniser and answer an error or nothing without one. stateMutex_
 * guards asr_, currentVariant_ and eou_, and is not held while loading or decoding;
 * resolutionMutex_ guards the remembered file name, and flashMutex_ lets one streaming operation
 * run at a time.
 */
#include "Murla/Clients/Transcription/Parakeet/ParakeetClient.h"

#include <chrono>

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Shared/EngineThreads.h"
#include "MurlaCore/Text/Trim.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

TranscriptionError flashNotLoaded() { return {"ParakeetFlash", -1, "Parakeet Flash not loaded"}; }
TranscriptionError unreadableAudio() { return {"ParakeetFlash", -2, "Failed to read audio buffer"}; }

TranscriptionError notPublished(const ParakeetClient::VariantSource& source) {
  return {"ModelDownload", -8, source.variant + " is not published in " + source.repository};
}

// Stores the value even without a handler, since fetchAndLoad() compares against it to leave out
// repeated values.
void report(TranscriptionProgress& progress, const ParakeetBackend::ProgressHandler& handler, std::int64_t value) {
  progress.completedUnitCount = value;
  if (handler) handler(progress);
}

}  // namespace

ParakeetClient::VariantSource ParakeetClient::defaultSource(ParakeetModel model) {
  // whisper.cpp's Parakeet conversions, all in one repository. The 8-bit file comes first: half the
  // download of the 16-bit one, and the engine runs it at least as fast on a CPU.
  const std::string repository{defaultRepository};
  // The order in each list is the preference: lookups stop at the first candidate with a match, so
  // the wildcard comes last and serves only when neither exact name is found.
  switch (model) {
    case ParakeetModel::englishV2:
      return {repository, "parakeet-tdt-0.6b-v2",
              {{"parakeet-tdt-0.6b-v2-q8_0", std::nullopt}, {"parakeet-tdt-0.6b-v2-f16", std::nullopt},
               {"parakeet-tdt-0.6b-v2*", std::nullopt}}};
    case ParakeetModel::multilingualV3:
      return {repository, "parakeet-tdt-0.6b-v3",
              {{"parakeet-tdt-0.6b-v3-q8_0", "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e"},
               {"parakeet-tdt-0.6b-v3-f16", "833bffc9513b2cae867ee9e51633cfd11e4d51aaa5597c8ac02159385a2b426f"},
               {"parakeet-tdt-0.6b-v3*", std::nullopt}}};
  }
  return {};
}

ParakeetClient::ParakeetClient() : ParakeetClient(Config{}) {}

ParakeetClient::ParakeetClient(Config config) : config_(std::move(config)) {
  if (!config_.loadEngine)
    config_.loadEngine = [](const fs::path& file) -> std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError> {
      auto loaded = ParakeetRecognizer::load(file);
      if (!loaded) return std::unexpected(loaded.error());
      return std::shared_ptr<SpeechRecognizer>(std::move(*loaded));
    };
  if (!config_.makeFlash)
    config_.makeFlash = [](std::shared_ptr<SpeechRecognizer> engine) {
      return std::make_shared<ChunkedFlashRecognizer>(std::move(engine));
    };
  for (ParakeetModel model : allParakeetModels) {
    VariantSource source = config_.source(model);
    WhisperModelStore::Config store = config_.store;
    store.repository = source.repository;
    store.family = "Parakeet";
    // The lambda owns a copy of the candidates because source is moved into sources_ below. Names
    // are compared as they stand, not as patterns, so a file matched only by the wildcard gets
    // nullopt.
    store.pinnedSha256 = [candidates = source.candidates](std::string_view name) -> std::optional<std::string> {
      for (const auto& candidate : candidates)
        if (candidate.name == name) return candidate.sha256;
      return std::nullopt;
    };
    stores_.emplace(std::piecewise_construct, std::forward_as_tuple(model), std::forward_as_tuple(std::move(store)));
    sources_.emplace(model, std::move(source));
  }
}

const WhisperModelStore& ParakeetClient::store(ParakeetModel model) const { return stores_.at(model); }

// Answers the name of the best file already on disk, or nullopt. Exact names are asked of the
// store one by one; a wildcard is matched against the list of present models, and if that yields
// nothing the next candidate is tried.
std::optional<std::string> ParakeetClient::presentModelName(ParakeetModel model) const {
  const auto& modelStore = store(model);
  std::optional<std::vector<std::string>> present;  // read once, and only for a pattern
  for (const auto& candidate : sources_.at(model).candidates) {
    if (!ModelPatternMatcher::isWildcard(candidate.name)) {
      if (modelStore.isPresent(candidate.name)) return candidate.name;
      continue;
    }
    if (!present) present = modelStore.presentModels();
    std::vector<ModelPatternMatcher::Candidate> matches;
    for (const auto& name : *present)
      if (ModelPatternMatcher::matches(candidate.name, name)) matches.push_back({name, true});
    if (auto name = ModelPatternMatcher::resolve(candidate.name, matches)) return name;
  }
  return std::nullopt;
}

std::expected<std::string, TranscriptionError> ParakeetClient::resolveModelName(ParakeetModel model,
                                                                               std::stop_token stop) {
  // A file on disk wins over the remembered and the listed names, so a present model needs no
  // repository listing, and an f16 file already there is used although q8_0 is preferred for
  // download.
  if (auto present = presentModelName(model)) return *present;
  {
    std::lock_guard lock(resolutionMutex_);
    if (resolution_ && resolution_->first == model) return resolution_->second;
  }
  const auto& source = sources_.at(model);
  auto listed = store(model).listModels(std::move(stop));
  if (!listed) return std::unexpected(listed.error());
  std::optional<std::string> chosen;
  for (const auto& candidate : source.candidates) {
    std::vector<ModelPatternMatcher::Candidate> matches;
    for (const auto& file : *listed)
      if (ModelPatternMatcher::matches(candidate.name, file.name)) matches.push_back({file.name, false});
    if (!matches.empty()) {
      chosen = ModelPatternMatcher::resolve(candidate.name, matches);
      break;
    }
  }
  if (!chosen) {
    MurlaLog::parakeet().error("No file of %{public}s in %{public}s", source.variant, source.repository);
    return std::unexpected(notPublished(source));
  }
  MurlaLog::parakeet().info("Parakeet %{public}s resolves to %{public}s", source.variant, *chosen);
  // The lock is taken again only now, so the listing runs without it. One pair is kept: resolving
  // the other variant replaces it.
  std::lock_guard lock(resolutionMutex_);
  resolution_ = {model, *chosen};
  return *chosen;
}

// MARK: - TDT variants

bool ParakeetClient::isParakeetModelAvailable(const std::string& identifier) {
  const auto model = parakeetModelFromRawValue(identifier);
  auto& log = MurlaLog::parakeet();
  if (!model) {
    log.error("Unknown Parakeet variant requested: %{public}s", identifier);
    return false;
  }
  {
    std::lock_guard lock(stateMutex_);
    // Both parts are needed: asr_ is reset on deletion and before a new load, while
    // currentVariant_ keeps its old value.
    if (currentVariant_ == model && asr_) return true;
  }
  log.debug("Checking Parakeet availability variant=%{public}s", identifier);
  if (auto name = presentModelName(*model)) {
    if (auto file = store(*model).modelFile(*name)) {
      log.notice("Found Parakeet cache at %{public}s", file->parent_path().string());
      return true;
    }
  }
  log.debug("No Parakeet cache detected variant=%{public}s", identifier);
  return false;
}

std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> ParakeetClient::fetchAndLoad(
    ParakeetModel model, TranscriptionProgress& progress, const ProgressHandler& handler, std::stop_token stop) {
  const auto name = resolveModelName(model, stop);
  if (!name) return std::unexpected(name.error());
  const auto& modelStore = store(model);
  auto downloaded = modelStore.downloadIfNeeded(
      *name,
      [&](double fraction) {
        // The download fills 5 to 95, between the callers' own 1 and 100: a fraction of 0.5 gives
        // 50, and anything above 1 is held at 95. The cast cuts decimals, so nearby fractions give
        // the same value and are not reported again.
        const auto value = static_cast<std::int64_t>(5 + 90 * std::min(fraction, 1.0));
        if (value != progress.completedUnitCount) report(progress, handler, value);
      },
      stop);
  if (!downloaded) {
    // The repository no longer lists the name resolved earlier: the next attempt resolves it afresh.
    if (downloaded.error().domain == "ModelDownload" && downloaded.error().code == -8) {
      std::lock_guard lock(resolutionMutex_);
      if (resolution_ && resolution_->first == model) resolution_.reset();
    }
    return std::unexpected(downloaded.error());
  }
  // loadEngine takes no stop token, so a stop requested during the download has to be noticed
  // before the load starts.
  if (stop.stop_requested()) return std::unexpected(TranscriptionErrors::cancelled());
  auto file = modelStore.modelFile(*name);
  if (!file) return std::unexpected(TranscriptionError{"ModelDownload", -8, "Parakeet model " + *name + " is incomplete"});
  auto engine = config_.loadEngine(*file);
  if (!engine) return std::unexpected(TranscriptionErrors::fromSpeechEngine(engine.error()));
  return *engine;
}

std::expected<void, TranscriptionError> ParakeetClient::ensureParakeetLoaded(const std::string& identifier,
                                                                             const ProgressHandler& progress,
                                                                             std::stop_token stop) {
  const auto model = parakeetModelFromRawValue(identifier);
  if (!model) return std::unexpected(TranscriptionError{"Parakeet", -4, "Unsupported Parakeet variant: " + identifier});
  {
    std::lock_guard lock(stateMutex_);
    if (currentVariant_ == model && asr_) return {};
    // Lets go of the previous engine before the new one loads, so this client does not hold two
    // batch models at once. Until the load succeeds, and after a failed one, the transcribing
    // methods find no batch engine.
    asr_.reset();
  }
  auto& log = MurlaLog::parakeet();
  const auto start = Clock::now();
  log.notice("Starting Parakeet load variant=%{public}s", identifier);
  TranscriptionProgress loadProgress;
  report(loadProgress, progress, 1);
  auto engine = fetchAndLoad(*model, loadProgress, progress, stop);
  if (!engine) return std::unexpected(engine.error());
  {
    std::lock_guard lock(stateMutex_);
    asr_ = *engine;
    currentVariant_ = model;
  }
  report(loadProgress, progress, 100);
  log.notice("Parakeet ensureLoaded completed in %{public}ss", LogFormat::secondsSince(start));
  return {};
}

std::expected<std::string, TranscriptionError> ParakeetClient::transcribeWithParakeet(const fs::path& file,
                                                                                     std::stop_token stop) {
  std::shared_ptr<SpeechRecognizer> engine;
  {
    std::lock_guard lock(stateMutex_);
    // The copy keeps the engine alive through the decoding, even if deleteCaches() or another load
    // resets asr_ meanwhile.
    engine = asr_;
  }
  if (!engine) return std::unexpected(TranscriptionErrors::parakeetNotInitialized());
  auto& log = MurlaLog::parakeet();
  const auto start = Clock::now();
  log.notice("Transcribing with Parakeet file=%{public}s", file.filename().string());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  auto recognition = engine->transcribe(*samples, RecognitionOptions{}, stop);
  if (!recognition) return std::unexpected(TranscriptionErrors::fromSpeechEngine(recognition.error()));
  log.info("Parakeet transcription finished in %{public}ss", LogFormat::secondsSince(start));
  return recognition->text("");
}

std::optional<std::string> ParakeetClient::transcribeSamples(std::span<const float> samples) {
  std::shared_ptr<SpeechRecognizer> engine;
  {
    std::lock_guard lock(stateMutex_);
    engine = asr_;
  }
  // Samples shorter than partialMinimum are not decoded. This answer and a failed decoding look
  // the same to the caller: no text.
  if (!engine || samples.size() < partialMinimum) return std::nullopt;
  RecognitionOptions options;
  options.threads = EngineThreads::preview();
  auto recognition = engine->transcribe(samples, options);
  if (!recognition) return std::nullopt;
  return trimmedAscii(recognition->text(""));
}

void ParakeetClient::deleteCaches(const std::string& identifier) {
  const auto model = parakeetModelFromRawValue(identifier);
  if (!model) return;
  bool existed = ParakeetModelFolders::deleteCandidates(*model, config_.searchEnvironment());
  {
    std::lock_guard lock(resolutionMutex_);
    resolution_.reset();
  }
  // presentModelName() answers one name at a time, so with q8_0 and f16 both on disk the loop
  // removes them in two rounds before it finds nothing. It must stop when remove() fails or
  // removes nothing, or the same name would come back for ever.
  while (auto name = presentModelName(*model)) {
    auto removed = store(*model).remove(*name);
    if (!removed) {
      MurlaLog::parakeet().error("Could not delete Parakeet model: %{public}s", removed.error().message);
      break;
    }
    existed = existed || *removed;
    if (!*removed) break;
  }
  if (existed) {
    std::lock_guard lock(stateMutex_);
    asr_.reset();
  }
}

// MARK: - Parakeet Flash

std::shared_ptr<FlashStreamingRecognizer> ParakeetClient::flash() {
  std::lock_guard lock(stateMutex_);
  return eou_;
}

bool ParakeetClient::isFlashAvailable() { return presentModelName(flashModel).has_value(); }

std::expected<void, TranscriptionError> ParakeetClient::loadParakeetFlash(const ProgressHandler& progress,
                                                                          std::stop_token stop) {
  if (flash()) return {};
  auto& log = MurlaLog::parakeet();
  TranscriptionProgress loadProgress;
  report(loadProgress, progress, 1);
  if (!isFlashAvailable())
    log.notice("Downloading Parakeet Flash from %{public}s", sources_.at(flashModel).repository);
  // Loads an engine of its own, separate from asr_, so unloading or switching the batch model
  // leaves streaming as it is.
  auto engine = fetchAndLoad(flashModel, loadProgress, progress, stop);
  if (!engine) return std::unexpected(engine.error());
  auto recognizer = config_.makeFlash(*engine);
  {
    std::lock_guard lock(stateMutex_);
    eou_ = std::move(recognizer);
  }
  report(loadProgress, progress, 100);
  log.notice("Parakeet Flash loaded");
  return {};
}

void ParakeetClient::startFlashSession() {
  // Without a loaded recogniser this call loads one itself, downloading if needed, and blocks
  // until that ends. The error is dropped; the null check below then ends the call.
  if (!flash()) (void)loadParakeetFlash({}, {});
  auto recognizer = flash();
  if (!recognizer) return;
  std::lock_guard lock(flashMutex_);
  flashFedSamples_ = 0;
  {
    // The box lock is released before reset(), because the handler takes it while the recogniser's
    // lock is held; the order is flashMutex_, the recogniser, the box.
    std::lock_guard box(flashPartialBox_->lock);
    flashPartialBox_->stored.clear();
  }
  recognizer->reset();
  // Captures the box and not the client, so the handler does not depend on the client's lifetime.
  // Each call brings all text of the session, so storing replaces.
  recognizer->setPartialHandler([box = flashPartialBox_](const std::string& text) {
    std::lock_guard lock(box->lock);
    box->stored = text;
  });
}

std::optional<std::string> ParakeetClient::feedParakeetFlash(std::span<const float> samples) {
  auto recognizer = flash();
  if (!recognizer) return std::nullopt;
  {
    std::lock_guard lock(flashMutex_);
    const auto count = static_cast<std::int64_t>(samples.size());
    // Each call passes the recording from its start, and only the part past flashFedSamples_ is
    // new: after 16,000 samples, a call with 24,000 feeds the last 8,000. A span that is not
    // longer feeds nothing and gets the stored text.
    if (flashFedSamples_ < count) {
      const auto fresh = samples.subspan(static_cast<std::size_t>(flashFedSamples_));
      // Counted before process() runs, so samples are fed once even when decoding fails.
      flashFedSamples_ = count;
      (void)recognizer->process(fresh);
    }
  }
  std::lock_guard box(flashPartialBox_->lock);
  if (flashPartialBox_->stored.empty()) return std::nullopt;
  return flashPartialBox_->stored;
}

// Decodes the samples from their start, not from where the live session stood: reset() drops its
// pending audio. Holding flashMutex_ throughout keeps a feed from mixing samples in. The handler
// survives reset(), so the stored partial text follows this pass as well.
std::expected<std::string, TranscriptionError> ParakeetClient::finalPass(std::span<const float> samples,
                                                                        std::stop_token stop) {
  auto recognizer = flash();
  if (!recognizer) return std::unexpected(flashNotLoaded());
  std::lock_guard lock(flashMutex_);
  recognizer->reset();
  auto processed = recognizer->process(samples, stop);
  if (!processed) return std::unexpected(TranscriptionErrors::fromSpeechEngine(processed.error()));
  auto finished = recognizer->finish(stop);
  if (!finished) return std::unexpected(TranscriptionErrors::fromSpeechEngine(finished.error()));
  // Each committed piece starts with a space, so " one" and " two" join to "one two" after
  // trimming. Silence alone gives an empty text, not an error.
  return trimmedAscii(*processed + *finished);
}

std::optional<std::string> ParakeetClient::finalFromSamples(std::span<const float> samples) {
  // Too few samples, no recogniser and a failed pass come out alike as nullopt; silence of
  // sufficient length does not, it gives an empty string.
  if (!flash() || samples.size() < flashFinalMinimum) return std::nullopt;
  auto text = finalPass(samples, {});
  if (!text) return std::nullopt;
  return *text;
}

std::expected<std::string, TranscriptionError> ParakeetClient::finishParakeetFlash(const fs::path& file,
                                                                                  std::stop_token stop) {
  if (!flash()) return std::unexpected(flashNotLoaded());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  if (samples->empty()) return std::unexpected(unreadableAudio());
  return finalPass(*samples, stop);
}
