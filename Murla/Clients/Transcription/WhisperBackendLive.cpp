/*
 * Turns a model identifier into a ready engine and runs it on audio. A request for a recording
 * resolves the identifier to a name, compares that name with the loaded model, prepares the model
 * if it differs, then works on its own reference to the engine with the lock released. Live
 * samples take a shorter path that neither lists nor loads. One lock guards the kept pattern
 * answer and another the loaded model, and no method here holds both at once.
 */
#include "Murla/Clients/Transcription/WhisperBackendLive.h"

#include <chrono>
#include <cmath>

#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "Murla/Clients/Transcription/WhisperDecoding.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Shared/EngineThreads.h"
#include "MurlaCore/Text/Trim.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Callers may pass an empty handler, and calling an empty std::function would throw.
void report(const TranscriptionClient::ProgressHandler& handler, const TranscriptionProgress& progress) {
  if (handler) handler(progress);
}

}  // namespace

WhisperBackendLive::WhisperBackendLive() : WhisperBackendLive(Config{}) {}

// The argument is moved into config_ first, so store_ has to be built from config_.store and not
// from the parameter. This relies on config_ being declared before store_ in the class.
WhisperBackendLive::WhisperBackendLive(Config config) : config_(std::move(config)), store_(config_.store) {
  if (!config_.machine) config_.machine = [] { return MachineFacts::current(); };
  if (!config_.loadEngine)
    config_.loadEngine = [](const fs::path& file) -> std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError> {
      auto engine = WhisperRecognizer::load(file);
      if (!engine) return std::unexpected(engine.error());
      return std::shared_ptr<SpeechRecognizer>(std::move(*engine));
    };
}

// Returns a copy made under the lock, so the answer stays valid when another thread replaces the
// kept pair.
std::optional<std::string> WhisperBackendLive::keptResolution(const std::string& identifier) {
  std::lock_guard lock(resolutionMutex_);
  if (resolution_ && resolution_->first == identifier) return resolution_->second;
  return std::nullopt;
}

void WhisperBackendLive::forgetResolution() {
  std::lock_guard lock(resolutionMutex_);
  resolution_.reset();
}

// With "base*" kept as "base.en", downloading "base.en" leaves the pair alone, while downloading
// "base" drops it, because a downloaded "base" now competes for the same pattern.
void WhisperBackendLive::forgetResolutionUnless(const std::string& name) {
  std::lock_guard lock(resolutionMutex_);
  if (resolution_ && resolution_->second != name) resolution_.reset();
}

std::string WhisperBackendLive::resolveWhisperModelName(const std::string& identifier, std::stop_token stop) {
  if (!ModelPatternMatcher::isWildcard(identifier)) return identifier;
  if (auto kept = keptResolution(identifier)) return *kept;
  auto listed = store_.listModels(std::move(stop));
  // Returned without being stored, so the next call asks the repository again.
  if (!listed) return identifier;
  std::vector<ModelPatternMatcher::Candidate> candidates;
  for (const auto& model : *listed) {
    // Presence is checked on disk for the matching names alone, and it is what lets a downloaded
    // match win.
    if (ModelPatternMatcher::matches(identifier, model.name))
      candidates.push_back({model.name, store_.isPresent(model.name)});
  }
  // A pattern without a match becomes its own answer and is kept like any other, so it is not
  // listed again on each call.
  std::string name = ModelPatternMatcher::resolve(identifier, candidates).value_or(identifier);
  // Taken only now, after the network and disk work. Two threads resolving at the same time may
  // both list, and the later one's answer is kept.
  std::lock_guard lock(resolutionMutex_);
  resolution_ = {identifier, name};
  return name;
}

std::expected<void, TranscriptionError> WhisperBackendLive::prepare(const std::string& identifier,
                                                                   const ProgressHandler& progress,
                                                                   std::stop_token stop, LoadedModels& loaded) {
  return prepareResolved(resolveWhisperModelName(identifier, stop), progress, stop, loaded);
}

// Expects a name that is already resolved. A model that was loaded before stays in place until the
// new engine is ready, so a failed download or load leaves it usable.
std::expected<void, TranscriptionError> WhisperBackendLive::prepareResolved(const std::string& name,
                                                                           const ProgressHandler& progress,
                                                                           std::stop_token stop, LoadedModels& loaded) {
  // Checked before the first report, so a request without a name fails without any progress being
  // shown.
  if (name.empty())
    return std::unexpected(TranscriptionErrors::emptyModelName());
  TranscriptionProgress preparation;
  report(progress, preparation);
  MurlaLog::models().info("Preparing model download and load for %{public}s", name);

  if (store_.isPresent(name)) {
    preparation.completedUnitCount = 50;
    report(progress, preparation);
  } else {
    auto downloaded = store_.downloadIfNeeded(
        name,
        [&](double fraction) {
          // The download fills the lower half of the scale, rounded down: a fraction of 0.5 gives
          // 25, 0.99 gives 49, and 50 is reached only when the fraction is 1.
          preparation.completedUnitCount = static_cast<std::int64_t>(fraction * 0.5 * 100);
          report(progress, preparation);
        },
        stop);
    // Another name than the one kept for a pattern may now be its best match.
    forgetResolutionUnless(name);
    // The kept answer has been dealt with by now, so a failed or cancelled download of another
    // name drops it as well.
    if (!downloaded) return downloaded;
  }
  // The load works on the same progress value and moves it through the upper half.
  if (auto load = loadWhisperModel(name, preparation, progress, loaded); !load) return load;
  preparation.completedUnitCount = 100;
  report(progress, preparation);
  return {};
}

// The handler parameter hides the free function of the same name, which is why the calls below are
// written ::report.
std::expected<void, TranscriptionError> WhisperBackendLive::loadWhisperModel(const std::string& name,
                                                                            TranscriptionProgress& progress,
                                                                            const ProgressHandler& report,
                                                                            LoadedModels& loaded) {
  TranscriptionProgress load;
  // A fresh load stands at fraction 0, so this gives (0 * 0.5 + 0.5) * 100 = 50.
  progress.completedUnitCount = static_cast<std::int64_t>((load.fractionCompleted() * 0.5 + 0.5) * 100);
  ::report(report, progress);

  // Looked up again even after a download, since another thread may have deleted the model in the
  // meantime.
  const auto file = store_.modelFile(name);
  if (!file)
    return std::unexpected(TranscriptionErrors::fromSpeechEngine(
        {SpeechEngineError::Code::modelMissing, "The Whisper model " + name + " is not downloaded"}));
  // Loading can take long, so it runs without the lock, and the shared state is untouched if it
  // fails.
  auto engine = config_.loadEngine(*file);
  if (!engine) return std::unexpected(TranscriptionErrors::fromSpeechEngine(engine.error()));
  {
    // Engine and name change under one lock, so that a reader cannot pair the new name with the
    // old engine.
    std::lock_guard lock(loaded.mutex);
    loaded.whisperEngine = std::move(*engine);
    loaded.currentModelName = name;
  }
  load.completedUnitCount = 100;
  // At fraction 1 this gives (1 * 0.5 + 0.5) * 100 = 100.
  progress.completedUnitCount = static_cast<std::int64_t>(std::lround((load.fractionCompleted() * 0.5 + 0.5) * 100));
  ::report(report, progress);
  MurlaLog::models().info("Loaded Whisper model %{public}s", name);
  return {};
}

// Loads the model on demand, then decodes the whole recording. The stop token is handed to the
// listing, the download and the engine, and engine failures come back through fromSpeechEngine.
std::expected<std::string, TranscriptionError> WhisperBackendLive::transcribe(const fs::path& file,
                                                                             const std::string& identifier,
                                                                             const DecodingOptions& options,
                                                                             const ProgressHandler& progress,
                                                                             std::stop_token stop,
                                                                             LoadedModels& loaded) {
  const auto start = Clock::now();
  const Logger& log = MurlaLog::transcription();
  const std::string name = resolveWhisperModelName(identifier, stop);

  bool needsLoad = false;
  {
    std::lock_guard lock(loaded.mutex);
    // An engine alone is not enough: another model family may have changed the current name while
    // the Whisper engine stayed. An unset name also compares as different.
    needsLoad = !loaded.whisperEngine || loaded.currentModelName != name;
    // Gives up the old engine before the new one is loaded, so both need not be in memory together
    // unless a running transcription still holds the old one. If the preparation then fails,
    // nothing is loaded.
    if (needsLoad) loaded.clear();
  }
  if (needsLoad) {
    const auto loading = Clock::now();
    // Passes the resolved name, so the pattern is not resolved a second time.
    if (auto prepared = prepareResolved(name, progress, stop, loaded); !prepared)
      return std::unexpected(prepared.error());
    log.info("Whisper model %{public}s loaded in %{public}ss", name, LogFormat::secondsSince(loading));
  }
  std::shared_ptr<SpeechRecognizer> engine;
  {
    std::lock_guard lock(loaded.mutex);
    // The copied pointer keeps the engine alive until this request ends, even if the model is
    // deleted or replaced meanwhile.
    engine = loaded.whisperEngine;
  }
  // Reached when another thread cleared the loaded model between the preparation and the copy
  // above.
  if (!engine)
    return std::unexpected(
        TranscriptionError{"TranscriptionClient", -1, "Whisper engine failed to initialize for model " + name});

  log.notice("Transcribing with Whisper model=%{public}s file=%{public}s", name, file.filename().string());
  auto samples = SpeechAudio::loadSamples(file);
  if (!samples) return std::unexpected(TranscriptionErrors::fromSpeechEngine(samples.error()));
  const auto engineStart = Clock::now();
  auto recognition = engine->transcribe(*samples, whisperRecognitionOptions(options), stop);
  if (!recognition) return std::unexpected(TranscriptionErrors::fromSpeechEngine(recognition.error()));
  log.info("Whisper transcription took %{public}ss", LogFormat::secondsSince(engineStart));
  log.info("Whisper request total elapsed %{public}ss", LogFormat::secondsSince(start));
  // Joined with a space but not trimmed: " hello" and "world \n" give " hello world \n".
  return recognition->text(" ");
}

std::optional<std::string> WhisperBackendLive::transcribePartial(std::span<const float> samples,
                                                                const std::string& identifier,
                                                                const std::optional<std::string>& language,
                                                                LoadedModels& loaded) {
  // Uses the kept answer without asking the repository, so a pattern that was not resolved before
  // is compared as it stands and normally yields nothing.
  const std::string name = keptResolution(identifier).value_or(identifier);
  std::shared_ptr<SpeechRecognizer> engine;
  {
    std::lock_guard lock(loaded.mutex);
    // Name and engine are checked together under the lock. A mismatch is an ordinary outcome for a
    // preview, not an error.
    if (!loaded.whisperEngine || loaded.currentModelName != name) return std::nullopt;
    engine = loaded.whisperEngine;
  }
  RecognitionOptions options = whisperRecognitionOptions(DecodingOptions::forLivePreview(language));
  // Fills in the preview's thread count only when the options name none.
  if (options.threads == 0) options.threads = EngineThreads::preview();
  auto recognition = engine->transcribe(samples, options);
  // A failed preview is dropped silently, since the result type has no room for an error.
  if (!recognition) return std::nullopt;
  return trimmedAscii(recognition->text(" "));
}

// The identifier is taken literally, so "*base*" is looked up as a folder of that name and does
// not delete the models it would match.
std::expected<void, TranscriptionError> WhisperBackendLive::deleteModel(const std::string& identifier,
                                                                       LoadedModels& loaded) {
  auto folder = store_.modelFolder(identifier);
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link in the folder's place still counts as
  // something to delete. The error_code overload keeps a file-system failure from throwing.
  if (!folder || !fs::exists(fs::symlink_status(*folder, ec))) return {};
  {
    std::lock_guard lock(loaded.mutex);
    // Done before the removal, so the model is unloaded even if the removal then fails. A running
    // transcription keeps its own reference.
    if (loaded.currentModelName == identifier) loaded.clear();
  }
  auto removed = store_.remove(identifier);
  // Forgotten before the result is checked, because a removal that failed may still have changed
  // which models are present.
  forgetResolution();
  if (!removed) return std::unexpected(removed.error());
  MurlaLog::models().info("Deleted model %{public}s", identifier);
  return {};
}

bool WhisperBackendLive::isModelDownloaded(const std::string& identifier) { return store_.isPresent(identifier); }

std::expected<std::vector<std::string>, TranscriptionError> WhisperBackendLive::availableModels() {
  auto listed = store_.listModels();
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> names;
  for (auto& model : *listed) names.push_back(std::move(model.name));
  return names;
}

// The machine's facts are asked for on each call, and only once the listing has succeeded.
std::expected<ModelSupport, TranscriptionError> WhisperBackendLive::recommendedModels() {
  auto listed = store_.listModels();
  if (!listed) return std::unexpected(listed.error());
  return recommendWhisperModels(*listed, config_.machine());
}
