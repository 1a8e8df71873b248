/*
 * Loads Parakeet models on demand and runs them in two ways: whole-clip transcription through
 * asr_, and streaming through eou_. Both loads go through fetchAndLoad(), and the finished object
 * is then published under stateMutex_. Users copy the shared pointer under that lock and work
 * without it, so replacing an engine does not destroy one in use. A streaming session begins with
 * startFlashSession(), receives the growing recording through feedParakeetFlash(), and gets its
 * final text from a fresh pass over the whole audio.
 */
#include "Murla/Clients/Transcription/ParakeetClient.h"

#include <chrono>

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Text/Trim.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

TranscriptionError flashNotLoaded() { return {"ParakeetFlash", -1, "Parakeet Flash not loaded"}; }
TranscriptionError unreadableAudio() { return {"ParakeetFlash", -2, "Failed to read audio buffer"}; }

// The handler may be empty. The count is stored either way, because fetchAndLoad() compares
// against it to skip repeated values.
void report(TranscriptionProgress& progress, const ParakeetBackend::ProgressHandler& handler, std::int64_t value) {
  progress.completedUnitCount = value;
  if (handler) handler(progress);
}

}  // namespace

ParakeetClient::VariantSource ParakeetClient::defaultSource(ParakeetModel model) {
  // Without a default label a compiler can warn about an enumerator that is not handled; the empty
  // source below covers a value outside the enumeration.
  switch (model) {
    case ParakeetModel::englishV2: return {"ggml-org/parakeet-tdt-0.6b-v2", "parakeet-tdt-0.6b-v2"};
    case ParakeetModel::multilingualV3: return {"ggml-org/parakeet-tdt-0.6b-v3", "parakeet-tdt-0.6b-v3"};
  }
  return {};
}

ParakeetClient::ParakeetClient() : ParakeetClient(Config{}) {}

ParakeetClient::ParakeetClient(Config config) : config_(std::move(config)) {
  // Hooks that the caller left empty get the real implementations; those already set are kept,
  // which lets a caller supply its own engine or recogniser.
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
  // Each variant gets its own store, differing only in the repository. Filling the map for the
  // whole list here is what lets store() use at(), which throws for a missing key.
  for (ParakeetModel model : allParakeetModels) {
    WhisperModelStore::Config store = config_.store;
    store.repository = config_.source(model).repository;
    // Piecewise construction builds the store inside the map, so it need not be copied or moved.
    stores_.emplace(std::piecewise_construct, std::forward_as_tuple(model), std::forward_as_tuple(std::move(store)));
  }
}

const WhisperModelStore& ParakeetClient::store(ParakeetModel model) const { return stores_.at(model); }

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
    // A loaded variant counts as available without a look at the disk. Both conditions are needed,
    // because currentVariant_ keeps its value when asr_ is reset.
    if (currentVariant_ == model && asr_) return true;
  }
  log.debug("Checking Parakeet availability variant=%{public}s", identifier);
  const auto& source = config_.source(*model);
  if (auto file = store(*model).modelFile(source.name)) {
    log.notice("Found Parakeet cache at %{public}s", file->parent_path().string());
    return true;
  }
  log.debug("No Parakeet cache detected variant=%{public}s", identifier);
  return false;
}

// Covers the progress between the caller's 1 and its 100; the 100 is left to the caller because
// the engine is not usable until it has been published.
std::expected<std::shared_ptr<SpeechRecognizer>, TranscriptionError> ParakeetClient::fetchAndLoad(
    ParakeetModel model, TranscriptionProgress& progress, const ProgressHandler& handler, std::stop_token stop) {
  const auto source = config_.source(model);
  const auto& modelStore = store(model);
  auto downloaded = modelStore.downloadIfNeeded(
      source.name,
      [&](double fraction) {
        // Maps fractions from 0 to 1 onto 5 to 95: 0.5 gives 5 + 45 = 50, and anything above 1
        // stays at 95. The cast drops decimals, so many small steps give the same number and only
        // a change is reported.
        const auto value = static_cast<std::int64_t>(5 + 90 * std::min(fraction, 1.0));
        if (value != progress.completedUnitCount) report(progress, handler, value);
      },
      stop);
  if (!downloaded) return std::unexpected(downloaded.error());
  // Catches a stop that arrives as the download ends, before the engine load, which takes no stop
  // token.
  if (stop.stop_requested()) return std::unexpected(TranscriptionErrors::cancelled());
  // Looked up again after the download, since success there is not taken as proof that the model
  // file can be found.
  auto file = modelStore.modelFile(source.name);
  if (!file)
    return std::unexpected(TranscriptionError{"ModelDownload", -8, "Parakeet model " + source.name + " is incomplete"});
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
    // Dropped before the new engine is loaded, so the client does not hold two at once. If the
    // load then fails, asr_ stays empty and transcribeWithParakeet() reports that Parakeet is not
    // initialised.
    asr_.reset();
  }
  auto& log = MurlaLog::parakeet();
  const auto start = Clock::now();
  log.notice("Starting Parakeet load variant=%{public}s", identifier);
  TranscriptionProgress loadProgress;
  report(loadProgress, progress, 1);
  // Runs without the lock, because a download can take long and other calls need stateMutex_ to
  // read the current engine.
  auto engine = fetchAndLoad(*model, loadProgress, progress, stop);
  if (!engine) return std::unexpected(engine.error());
  {
    std::lock_guard lock(stateMutex_);
    // Engine and variant change under one lock, so no reader can pair the new engine with the old
    // variant.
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
  // Returned as recognised, whereas transcribeSamples() trims its text.
  return recognition->text("");
}

std::optional<std::string> ParakeetClient::transcribeSamples(std::span<const float> samples) {
  std::shared_ptr<SpeechRecognizer> engine;
  {
    std::lock_guard lock(stateMutex_);
    engine = asr_;
  }
  // No engine, too few samples and a failed recognition all end in nullopt, so the caller cannot
  // tell them apart. An empty string, by contrast, means that recognition ran and left no text
  // after trimming.
  if (!engine || samples.size() < partialMinimum) return std::nullopt;
  auto recognition = engine->transcribe(samples, RecognitionOptions{});
  if (!recognition) return std::nullopt;
  return trimmedAscii(recognition->text(""));
}

void ParakeetClient::deleteCaches(const std::string& identifier) {
  const auto model = parakeetModelFromRawValue(identifier);
  if (!model) return;
  bool existed = ParakeetModelFolders::deleteCandidates(*model, config_.searchEnvironment());
  // Called on its own line, not inside the || below, so the client's own store is cleaned even
  // when the search bases already held something.
  auto removed = store(*model).remove(config_.source(*model).name);
  // Only a removal that succeeded and answered true counts; a failed one is logged and does not by
  // itself unload the engine.
  existed = existed || (removed && *removed);
  if (!removed) MurlaLog::parakeet().error("Could not delete Parakeet model: %{public}s", removed.error().message);
  if (existed) {
    std::lock_guard lock(stateMutex_);
    // currentVariant_ can stay as it is: an empty asr_ is enough to make the next
    // ensureParakeetLoaded() load again.
    asr_.reset();
  }
}

// MARK: - Parakeet Flash

std::shared_ptr<FlashStreamingRecognizer> ParakeetClient::flash() {
  std::lock_guard lock(stateMutex_);
  return eou_;
}

// Asks the store only; a recogniser already in memory makes no difference here.
bool ParakeetClient::isFlashAvailable() { return store(flashModel).isPresent(config_.source(flashModel).name); }

std::expected<void, TranscriptionError> ParakeetClient::loadParakeetFlash(const ProgressHandler& progress,
                                                                          std::stop_token stop) {
  if (flash()) return {};
  auto& log = MurlaLog::parakeet();
  TranscriptionProgress loadProgress;
  report(loadProgress, progress, 1);
  // Decides only whether the notice is logged. fetchAndLoad() runs in both cases and leaves it to
  // the store whether a download is needed.
  if (!isFlashAvailable())
    log.notice("Downloading Parakeet Flash to %{public}s", config_.source(flashModel).repository);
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
  // Loads on the calling thread, without progress or a way to stop it, and may download first. The
  // error is dropped; the null check below then ends the call without a session.
  if (!flash()) (void)loadParakeetFlash({}, {});
  auto recognizer = flash();
  if (!recognizer) return;
  std::lock_guard lock(flashMutex_);
  // From zero, the next feed takes its buffer from the first sample.
  flashFedSamples_ = 0;
  {
    // Released before the recogniser is used, because the partial handler takes the same lock and
    // would deadlock if it ran on this thread while the lock was held.
    std::lock_guard box(flashPartialBox_->lock);
    flashPartialBox_->stored.clear();
  }
  recognizer->reset();
  // Captures the box rather than this, so the handler does not depend on the client's members.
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
    // The caller passes the whole recording so far, not just the new piece. With 1,600 samples
    // already fed, a buffer of 4,000 has its last 2,400 processed; passing the same 4,000 again
    // processes nothing.
    if (flashFedSamples_ < count) {
      const auto fresh = samples.subspan(static_cast<std::size_t>(flashFedSamples_));
      // Advanced before processing, whose result is dropped, so a piece that fails is not fed a
      // second time.
      flashFedSamples_ = count;
      (void)recognizer->process(fresh);
    }
  }
  std::lock_guard box(flashPartialBox_->lock);
  // Gives the latest partial text even when this call brought nothing new, and nullopt until there
  // is some.
  if (flashPartialBox_->stored.empty()) return std::nullopt;
  return flashPartialBox_->stored;
}

std::expected<std::string, TranscriptionError> ParakeetClient::finalPass(std::span<const float> samples,
                                                                        std::stop_token stop) {
  auto recognizer = flash();
  if (!recognizer) return std::unexpected(flashNotLoaded());
  // Held for the whole pass, so a feed from another thread waits and cannot mix its samples into
  // this one.
  std::lock_guard lock(flashMutex_);
  // Discards what was streamed so far: the final text comes from running all the samples again,
  // not from completing the partials.
  recognizer->reset();
  auto processed = recognizer->process(samples, stop);
  if (!processed) return std::unexpected(TranscriptionErrors::fromSpeechEngine(processed.error()));
  auto finished = recognizer->finish(stop);
  if (!finished) return std::unexpected(TranscriptionErrors::fromSpeechEngine(finished.error()));
  // finish() can add text after process() has returned, so the parts are joined first and only the
  // outer ends are trimmed.
  return trimmedAscii(*processed + *finished);
}

std::optional<std::string> ParakeetClient::finalFromSamples(std::span<const float> samples) {
  // Short input is turned away before the recogniser is reset, so a running session keeps its
  // state.
  if (!flash() || samples.size() < flashFinalMinimum) return std::nullopt;
  auto text = finalPass(samples, {});
  if (!text) return std::nullopt;
  return *text;
}

std::expected<std::string, TranscriptionError> ParakeetClient::finishParakeetFlash(const fs::path& file,
                                                                                  std::stop_token stop) {
  // Tested before the file is read, so a missing recogniser fails without the cost of decoding.
  if (!flash()) return std::unexpected(flashNotLoaded());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  // An empty recording gets its own error here, because finalPass() does not check for one.
  if (samples->empty()) return std::unexpected(unreadableAudio());
  return finalPass(*samples, stop);
}
