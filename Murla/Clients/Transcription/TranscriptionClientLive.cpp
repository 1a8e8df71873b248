/*
 * Sorts each request by model identifier into one of four routes and hands it to the built-in
 * recogniser, the Parakeet backend or the Whisper backend. On the Flash and TDT routes the service
 * prepares the model first and then records its name in loaded_, taking the lock just for that
 * write. On the Whisper route it passes loaded_ along and leaves preparing and recording to the
 * backend. Partial requests skip preparation and are dropped below a sample minimum. A backend
 * given as null is replaced by one that fails or answers nothing, so the routing code needs no
 * null checks.
 */
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"

#include <algorithm>
#include <chrono>

#include "Murla/Clients/Transcription/Parakeet/ParakeetClipPreparer.h"
#include "Murla/Clients/Transcription/TranscriptionErrors.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/ParakeetModel.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Each switch over this enum names all four values and has no default, so a compiler that warns
// about unhandled enumerators points at every place a new route must be added.
enum class Route { builtIn, flash, parakeet, whisper };

// Whole-string, case-sensitive comparison, with Whisper taking whatever is left. "parakeet-flash"
// gives flash, while "PARAKEET-FLASH", "*large*" and the empty string all give whisper. No name is
// rejected here; an unknown one is left for the Whisper backend to judge.
Route routeOf(const std::string& model) {
  if (model == TranscriptionModels::appleSpeech) return Route::builtIn;
  if (model == TranscriptionModels::parakeetFlash) return Route::flash;
  if (parakeetModelFromRawValue(model)) return Route::parakeet;
  return Route::whisper;
}

// Shifts the enumerator's value below zero so that no clip failure is reported as code 0: a value
// of 0 becomes -1 and a value of 2 becomes -3.
TranscriptionError clipError(const ParakeetClipPreparationError& error) {
  return {"ParakeetClipPreparer", -1 - static_cast<int>(error.code), error.message};
}

// Stand-ins for a model family the service was built without: every request fails or answers nothing.
class MissingWhisper final : public WhisperBackend {
  static TranscriptionError missing() { return {"TranscriptionClient", -1, "Whisper models are not available"}; }

 public:
  std::expected<std::string, TranscriptionError> transcribe(const fs::path&, const std::string&, const DecodingOptions&,
                                                            const ProgressHandler&, std::stop_token,
                                                            LoadedModels&) override {
    return std::unexpected(missing());
  }
  std::optional<std::string> transcribePartial(std::span<const float>, const std::string&,
                                               const std::optional<std::string>&, LoadedModels&) override {
    return std::nullopt;
  }
  std::expected<void, TranscriptionError> prepare(const std::string&, const ProgressHandler&, std::stop_token,
                                                  LoadedModels&) override {
    return std::unexpected(missing());
  }
  // Succeeds, unlike transcribe and prepare, because deleting a model with nothing on disk counts
  // as done.
  std::expected<void, TranscriptionError> deleteModel(const std::string&, LoadedModels&) override { return {}; }
  bool isModelDownloaded(const std::string&) override { return false; }
  // An empty list and not an error: getAvailableModels returns early on an error, which would also
  // hide the identifiers it adds itself.
  std::expected<std::vector<std::string>, TranscriptionError> availableModels() override {
    return std::vector<std::string>{};
  }
  std::expected<ModelSupport, TranscriptionError> recommendedModels() override { return std::unexpected(missing()); }
};

class MissingParakeet final : public ParakeetBackend {
  // Shares the "not initialized" error with the rest of the Parakeet code, so a caller sees the
  // same failure whether the engine is absent or not set up.
  static TranscriptionError missing() { return TranscriptionErrors::parakeetNotInitialized(); }

 public:
  bool isParakeetModelAvailable(const std::string&) override { return false; }
  std::expected<void, TranscriptionError> ensureParakeetLoaded(const std::string&, const ProgressHandler&,
                                                              std::stop_token) override {
    return std::unexpected(missing());
  }
  std::expected<std::string, TranscriptionError> transcribeWithParakeet(const fs::path&, std::stop_token) override {
    return std::unexpected(missing());
  }
  std::optional<std::string> transcribeSamples(std::span<const float>) override { return std::nullopt; }
  bool isFlashAvailable() override { return false; }
  std::expected<void, TranscriptionError> loadParakeetFlash(const ProgressHandler&, std::stop_token) override {
    return std::unexpected(missing());
  }
  std::expected<std::string, TranscriptionError> finishParakeetFlash(const fs::path&, std::stop_token) override {
    return std::unexpected(missing());
  }
  void startFlashSession() override {}
  std::optional<std::string> feedParakeetFlash(std::span<const float>) override { return std::nullopt; }
  std::optional<std::string> finalFromSamples(std::span<const float>) override { return std::nullopt; }
  void deleteCaches(const std::string&) override {}
};

}  // namespace

// After construction none of the three pointers is null, which the methods below rely on when they
// dereference them unchecked. Only the built-in path gets a working substitute for null; the other
// two get the Missing classes.
TranscriptionClientLive::TranscriptionClientLive(std::shared_ptr<WhisperBackend> whisper,
                                                 std::shared_ptr<ParakeetBackend> parakeet,
                                                 std::shared_ptr<BuiltInRecognizerPath> builtIn)
    : whisper_(whisper ? std::move(whisper) : std::make_shared<MissingWhisper>()),
      parakeet_(parakeet ? std::move(parakeet) : std::make_shared<MissingParakeet>()),
      builtIn_(builtIn ? std::move(builtIn) : std::make_shared<PocketsphinxRecognizerPath>()) {}

// Returns a copy made under the lock. Another thread may finish a preparation or deletion right
// after, so the answer is a snapshot and not a promise that the model is still current.
std::optional<std::string> TranscriptionClientLive::currentModelName() {
  std::lock_guard lock(loaded_.mutex);
  return loaded_.currentModelName;
}

std::expected<std::string, TranscriptionError> TranscriptionClientLive::transcribe(const fs::path& file,
                                                                                   const std::string& model,
                                                                                   const DecodingOptions& options,
                                                                                   const ProgressHandler& progress,
                                                                                   std::stop_token stop) {
  const auto start = Clock::now();
  // Just the last path component goes into the log, so folder names stay out of it.
  const std::string name = file.filename().string();
  const Logger& log = MurlaLog::transcription();
  switch (routeOf(model)) {
    case Route::builtIn: {
      log.notice("Transcribing with the built-in recogniser file=%{public}s", name);
      auto text = builtIn_->transcribe(file, options.language, stop);
      log.info("Built-in recogniser transcription total elapsed %{public}ss", LogFormat::secondsSince(start));
      return text;
    }
    case Route::flash: {
      log.notice("Transcribing with Parakeet Flash file=%{public}s", name);
      // Loading has to succeed before the file is handed over; on failure the loader's own error
      // goes back to the caller and the engine is not asked to transcribe.
      if (auto prepared = prepareFlash(progress, stop); !prepared) return std::unexpected(prepared.error());
      auto text = parakeet_->finishParakeetFlash(file, stop);
      log.info("Parakeet Flash transcription total elapsed %{public}ss", LogFormat::secondsSince(start));
      return text;
    }
    case Route::parakeet:
      return transcribeWithParakeet(file, model, progress, stop);
    case Route::whisper:
      // loaded_ goes along by reference and unlocked, so the backend must take its mutex whenever
      // it reads or writes it.
      return whisper_->transcribe(file, model, options, progress, stop, loaded_);
  }
  // Not reached for any of the four routes, since each case returns; it gives the function a
  // result after the switch.
  return std::unexpected(TranscriptionError{"TranscriptionClient", -1, "Unknown model " + model});
}

// Runs in a fixed order: prepare the model, pad the clip, transcribe, remove the copy. Preparing
// first means a model that cannot be loaded fails before anything is written to the temporary
// folder.
std::expected<std::string, TranscriptionError> TranscriptionClientLive::transcribeWithParakeet(
    const fs::path& file, const std::string& model, const ProgressHandler& progress, std::stop_token stop) {
  const auto start = Clock::now();
  const Logger& log = MurlaLog::transcription();
  log.notice("Transcribing with Parakeet model=%{public}s file=%{public}s", model, file.filename().string());
  const auto preparing = Clock::now();
  if (auto prepared = prepareParakeet(model, progress, stop); !prepared) return std::unexpected(prepared.error());
  log.info("Parakeet ensureLoaded took %{public}ss", LogFormat::secondsSince(preparing));

  // A clip shorter than the minimum is replaced by a padded copy: 1.0 s at 16 kHz is 16,000 frames
  // and becomes 1.5 × 16,000 = 24,000. A clip of exactly 1.5 s is used as it is, and clip->url is
  // then the original file.
  auto clip = ParakeetClipPreparer::padClipForParakeet(file, MurlaLog::parakeet(), parakeetMinimumClipSeconds);
  if (!clip) return std::unexpected(clipError(clip.error()));
  // The padded copy goes on every path from here, failure and cancellation included.
  struct Cleanup {
    // Holds a reference, so clip must be declared before cleanup. Locals are destroyed in reverse
    // order, which runs the destructor while the result still exists.
    const ParakeetClipPreparationResult& result;
    ~Cleanup() { result.cleanup(); }
  } cleanup{*clip};

  const auto engineStart = Clock::now();
  auto text = parakeet_->transcribeWithParakeet(clip->url, stop);
  if (!text) return std::unexpected(text.error());
  log.info("Parakeet transcription took %{public}ss", LogFormat::secondsSince(engineStart));
  log.info("Parakeet request total elapsed %{public}ss", LogFormat::secondsSince(start));
  return text;
}

std::optional<std::string> TranscriptionClientLive::transcribePartial(std::span<const float> samples,
                                                                      const std::string& model,
                                                                      const std::optional<std::string>& language,
                                                                      std::stop_token stop) {
  switch (routeOf(model)) {
    case Route::builtIn:
      // The comparison is strict, so a count equal to the minimum goes through. At 16 kHz the
      // minimums are 1 s here and for TDT, 0.5 s for Flash and 0.4 s for Whisper.
      if (samples.size() < builtInPartialMinimum) return std::nullopt;
      return builtIn_->transcribePartial(samples, language, stop);
    case Route::flash:
      if (samples.size() < flashPartialMinimum) return std::nullopt;
      // Decodes the given samples as one request, apart from the session that flashSessionStart
      // and flashSessionFeed drive through other backend calls.
      return parakeet_->finalFromSamples(samples);
    case Route::parakeet:
      if (samples.size() < parakeetPartialMinimum) return std::nullopt;
      return parakeet_->transcribeSamples(samples);
    case Route::whisper:
      if (samples.size() < whisperPartialMinimum) return std::nullopt;
      return whisper_->transcribePartial(samples, model, language, loaded_);
  }
  return std::nullopt;
}

void TranscriptionClientLive::flashSessionStart() { parakeet_->startFlashSession(); }

// No minimum applies here, unlike in transcribePartial: even a very short run of samples reaches
// the session.
std::optional<std::string> TranscriptionClientLive::flashSessionFeed(std::span<const float> samples) {
  return parakeet_->feedParakeetFlash(samples);
}

std::expected<void, TranscriptionError> TranscriptionClientLive::prepareFlash(const ProgressHandler& progress,
                                                                              std::stop_token stop) {
  if (auto loaded = parakeet_->loadParakeetFlash(progress, stop); !loaded) return loaded;
  // Locked only after the load has returned. Loading may take long, and holding the lock across it
  // would block currentModelName and every other preparation that wants to record its result.
  std::lock_guard lock(loaded_.mutex);
  loaded_.currentModelName = std::string(TranscriptionModels::parakeetFlash);
  return {};
}

std::expected<void, TranscriptionError> TranscriptionClientLive::prepareParakeet(const std::string& model,
                                                                                 const ProgressHandler& progress,
                                                                                 std::stop_token stop) {
  // An early return leaves currentModelName untouched, so a failed load keeps the previously
  // prepared model on record. If two preparations overlap, the one that gets to the assignment
  // last wins.
  if (auto loaded = parakeet_->ensureParakeetLoaded(model, progress, stop); !loaded) return loaded;
  std::lock_guard lock(loaded_.mutex);
  loaded_.currentModelName = model;
  return {};
}

std::expected<void, TranscriptionError> TranscriptionClientLive::downloadModel(const std::string& model,
                                                                               const ProgressHandler& progress,
                                                                               std::stop_token stop) {
  switch (routeOf(model)) {
    case Route::builtIn:
      // Nothing to download: the recogniser ships with the system. Only check that it can be made.
      if (!builtIn_->isAvailable())
        return std::unexpected(TranscriptionErrors::builtInUnavailable());
      return {};
    case Route::flash: return prepareFlash(progress, stop);
    case Route::parakeet: return prepareParakeet(model, progress, stop);
    case Route::whisper: return whisper_->prepare(model, progress, stop, loaded_);
  }
  return {};
}

std::expected<void, TranscriptionError> TranscriptionClientLive::deleteModel(const std::string& model) {
  switch (routeOf(model)) {
    case Route::builtIn:
    case Route::flash:
      return {};  // neither is ever deleted
    case Route::parakeet: {
      // Files are removed before the lock is taken, so disk work does not hold up other threads.
      parakeet_->deleteCaches(model);
      std::lock_guard lock(loaded_.mutex);
      // The record is cleared only if it names the deleted model: with v2 current, deleting v3
      // leaves v2 in place. The comparison and the clearing share one lock, so no other
      // preparation can slip in between them.
      if (loaded_.currentModelName == model) loaded_.clear();
      return {};
    }
    case Route::whisper: return whisper_->deleteModel(model, loaded_);
  }
  return {};
}

bool TranscriptionClientLive::isModelDownloaded(const std::string& model) {
  switch (routeOf(model)) {
    case Route::builtIn: return true;
    case Route::flash: return parakeet_->isFlashAvailable();
    case Route::parakeet: {
      bool available = parakeet_->isParakeetModelAvailable(model);
      MurlaLog::parakeet().debug("Parakeet available? %{bool}d", available);
      return available;
    }
    case Route::whisper: return whisper_->isModelDownloaded(model);
  }
  return false;
}

std::expected<ModelSupport, TranscriptionError> TranscriptionClientLive::getRecommendedModels() {
  return whisper_->recommendedModels();
}

// Starts from the Whisper list and puts the other identifiers in front. If the Whisper listing
// fails, that error is returned and no partial list is built.
std::expected<std::vector<std::string>, TranscriptionError> TranscriptionClientLive::getAvailableModels() {
  auto listed = whisper_->availableModels();
  if (!listed) return listed;
  std::vector<std::string> models = std::move(*listed);
  // An identifier the list already holds is neither moved nor repeated: with "tiny",
  // "apple-speech", "base" listed, "apple-speech" stays between the two.
  auto addToFront = [&](std::string_view identifier) {
    if (std::find(models.begin(), models.end(), identifier) == models.end())
      models.insert(models.begin(), std::string(identifier));
  };
  // Each insertion goes to the front, so the calls run in the reverse of the wanted order. From an
  // empty list, v3 then v2 gives v2, v3; the last two calls then make it "parakeet-flash",
  // "apple-speech", v2, v3.
  for (auto it = allParakeetModels.rbegin(); it != allParakeetModels.rend(); ++it) addToFront(rawValue(*it));
  addToFront(TranscriptionModels::appleSpeech);
  addToFront(TranscriptionModels::parakeetFlash);
  return models;
}

// Each lambda holds its own shared_ptr, so the service lives as long as any copy of the client or
// of one of its operations. The service pointer is not checked and must not be null.
TranscriptionClient TranscriptionClient::live(std::shared_ptr<TranscriptionClientLive> service) {
  TranscriptionClient client;
  // The handler is taken by value and passed on by reference. That holds because the call blocks:
  // the lambda's copy outlives all the work done inside it.
  client.transcribe = [service](const fs::path& file, const std::string& model, const DecodingOptions& options,
                                ProgressHandler progress, std::stop_token stop) {
    return service->transcribe(file, model, options, progress, stop);
  };
  client.transcribePartial = [service](std::span<const float> samples, const std::string& model,
                                       const std::optional<std::string>& language, std::stop_token stop) {
    return service->transcribePartial(samples, model, language, stop);
  };
  client.flashSessionStart = [service] { service->flashSessionStart(); };
  client.flashSessionFeed = [service](std::span<const float> samples) { return service->flashSessionFeed(samples); };
  client.downloadModel = [service](const std::string& model, ProgressHandler progress, std::stop_token stop) {
    return service->downloadModel(model, progress, stop);
  };
  client.deleteModel = [service](const std::string& model) { return service->deleteModel(model); };
  client.isModelDownloaded = [service](const std::string& model) { return service->isModelDownloaded(model); };
  client.getRecommendedModels = [service] { return service->getRecommendedModels(); };
  client.getAvailableModels = [service] { return service->getAvailableModels(); };
  return client;
}
