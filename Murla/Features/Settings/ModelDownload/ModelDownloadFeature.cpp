/*
 * Turns each settings action into a change of State and, where work has to leave the reducer, an
 * Effect whose outcome comes back as another action. fetchModels is answered by modelsLoaded, a
 * download by progress and completion, and a successful deletion sends fetchModels again. The
 * selection lives in the shared settings and the readiness in the shared bootstrap state. Branches
 * that move the selection or finish a download therefore call syncBootstrapState last, once the
 * list and its flags are up to date.
 */
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <set>

#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Platform/Http/HttpUrl.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Models/ParakeetModel.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace {

using F = ModelDownloadFeature;
using FEffect = Effect<F::Action>;

// Reads the selection afresh from the shared settings; a branch that needs the same value
// throughout copies it into a local first.
std::string selectedModel(const F::State& state) { return state.kivSettings.get().selectedModel; }

// Leaves the bootstrap state alone: the caller follows with syncBootstrapState, or the bootstrap
// would go on naming the earlier model.
void storeSelection(F::State& state, const std::string& name) {
  state.kivSettings.withLock([&](MurlaSettings& settings) { settings.selectedModel = name; });
}

// Both paths end in one modelsLoaded, which is what clears isLoadingModels. A path that returned
// without sending it would leave the flag set, and later fetchModels actions would be refused.
FEffect fetchEffect() {
  return FEffect::run([](EffectContext<F::Action>& context) {
    const TranscriptionClient client = context.dependencies().get<TranscriptionClient>();
    // The two requests overlap, so the wait is about that of the slower one. The lambdas borrow
    // client by reference; that holds because client is declared first and a future from
    // std::async waits in its destructor even on an early exit.
    auto recommendation = std::async(std::launch::async, [&] { return client.getRecommendedModels(); });
    auto names = std::async(std::launch::async, [&] { return client.getAvailableModels(); });
    auto recommended = recommendation.get();
    auto listed = names.get();
    // One failure is enough: a list of names without the recommendation is treated as a failed
    // listing too.
    if (!recommended || !listed) {
      // Without the listing (offline, say) the models the panel offers, the Parakeet ones and those of the
      // curated list, are still looked for on this machine: one downloaded earlier shows as downloaded
      // rather than asking to be fetched.
      std::vector<ModelInfo> offered;
      std::set<std::string> seen;
      const auto offer = [&](const std::string& name) {
        if (seen.insert(name).second) offered.push_back({name, client.isModelDownloaded(name)});
      };
      // The Parakeet names go first and seen drops repeats, so a catalogue entry for the same
      // model neither moves it nor asks the client a second time.
      for (ParakeetModel model : allParakeetModels) offer(std::string(rawValue(model)));
      // A wildcard entry names no single model, so its presence cannot be asked for.
      for (const auto& entry : CuratedModels::catalog())
        if (!ModelPatternMatcher::isWildcard(entry.internalName)) offer(entry.internalName);
      // The flag tells reduce that this list is partial. Without it reduce would resolve a
      // wildcard against these few names and could move a first-run selection.
      context.send(F::modelsLoaded{"", std::move(offered), true});
      return;
    }
    // Each name's presence asked at once; the list keeps the service's order, a repeated name its first.
    std::vector<std::string> unique;
    std::set<std::string> seen;
    // The set takes its own copy before the name is moved into the vector. For a, b, a the third
    // insert fails and the list is a, b.
    for (auto& name : *listed)
      if (seen.insert(name).second) unique.push_back(std::move(name));
    std::vector<std::future<bool>> checks;
    checks.reserve(unique.size());
    // Each task copies its name but borrows client. Calling get inside this loop would make the
    // checks run one after another.
    for (const auto& name : unique)
      checks.push_back(std::async(std::launch::async, [&client, name] { return client.isModelDownloaded(name); }));
    std::vector<ModelInfo> available;
    available.reserve(unique.size());
    // checks[i] was started for unique[i], so collecting by index puts each answer beside its name
    // whichever check ends first.
    for (std::size_t i = 0; i < unique.size(); ++i) available.push_back({unique[i], checks[i].get()});
    context.send(F::modelsLoaded{recommended->defaultModel, std::move(available)});
  });
}

// Runs one download under the id the reducer has just stored. cancellable ties the effect to that
// id, so a cancel reaches this download and not one started later under another number.
FEffect downloadEffect(std::string name, F::DownloadID id) {
  return FEffect::run([name = std::move(name)](EffectContext<F::Action>& context) {
           const auto& client = context.dependencies().get<TranscriptionClient>();
           auto sender = context.sender();
           // The progress handler holds its own copy of the sender instead of a reference to
           // context. The stop token is how a cancel reaches the client while this call is still
           // waiting.
           auto done = client.downloadModel(
               name,
               [sender](const TranscriptionProgress& progress) {
                 sender(F::downloadProgress{progress.fractionCompleted()});
               },
               context.stopToken());
           // The completion carries no download id. Sent after a cancel, it would show a failure
           // the user did not have, or clear the state of a download started since.
           if (context.isCancelled()) return;
           if (done) context.send(F::downloadCompleted{name});
           else context.send(F::downloadCompleted{std::unexpected(done.error())});
         })
      .cancellable(id);
}

// Success changes no flag directly: the new listing shows what is left on disk. Failure leaves the
// list as it is.
FEffect deleteEffect(std::string name) {
  return FEffect::run([name = std::move(name)](EffectContext<F::Action>& context) {
    auto deleted = context.dependencies().get<TranscriptionClient>().deleteModel(name);
    if (deleted) context.send(F::fetchModels{});
    else context.send(F::deleteFailed{deleted.error()});
  });
}

// The reducer works out the flag beforehand because the effect has no access to State. A folder
// that cannot be provided is logged and nothing is sent back, so State does not change.
FEffect revealEffect(bool parakeet) {
  return FEffect::run([parakeet](EffectContext<F::Action>& context) {
    auto folder = parakeet ? Storage::parakeetModelsFolder() : Storage::modelsFolder();
    if (!folder) {
      MurlaLog::models().error("Cannot show the model folder: %{public}s", folder.error().message().c_str());
      return;
    }
    context.dependencies().get<FileViewer>().showFolder(*folder);
  });
}

// A failed download or deletion as the views and the bootstrap state show it.
void reportFailure(F::State& state, const TranscriptionError& error) {
  const std::string text = F::downloadFailureText(error);
  state.downloadError = text;
  // Written without asking which model is selected. Both callers go on to syncBootstrapState,
  // which restores ready, progress 1.0 and no error when the selected model is marked downloaded;
  // downloadError stays for the views.
  state.modelBootstrapState.withLock([&](ModelBootstrapState& bootstrap) {
    bootstrap.lastError = text;
    bootstrap.isModelReady = false;
    bootstrap.progress = 0.0;
  });
}

// A model downloaded before any list named it (the list still loading, or a listing that failed) joins
// the list: the model on disk is ready now, not only after the next listing.
void markDownloaded(F::State& state, const std::string& name) {
  auto listed = std::find_if(state.availableModels.begin(), state.availableModels.end(),
                             [&](const ModelInfo& model) { return model.name == name; });
  if (listed != state.availableModels.end()) listed->isDownloaded = true;
  else state.availableModels.push_back(ModelInfo{name, true});
  // The catalogue is not extended here: a model it does not hold, or a catalogue still empty
  // before the first listing, stays unmarked.
  auto curated = std::find_if(state.curatedModels.begin(), state.curatedModels.end(),
                              [&](const CuratedModelInfo& entry) { return entry.internalName == name; });
  if (curated != state.curatedModels.end()) curated->isDownloaded = true;
}

// Ends the download for State only and does not stop the effect. downloadsStarted is left alone
// because the next id comes from it; starting over would hand out an id already used.
void clearDownload(F::State& state) {
  state.isDownloading = false;
  state.downloadingModelName.reset();
  state.activeDownloadID.reset();
}

}  // namespace

bool ModelDownloadFeature::State::anyModelDownloaded() const {
  return std::any_of(availableModels.begin(), availableModels.end(), [](const ModelInfo& m) {
    return m.isDownloaded && m.name != TranscriptionModels::appleSpeech;
  });
}

// The comparison is literal, so a wildcard that was not resolved matches no model and counts as
// unable to transcribe.
bool ModelDownloadFeature::State::selectionCanTranscribe() const {
  const std::string selected = selectedModel(*this);
  if (selected == TranscriptionModels::appleSpeech) return true;
  return std::any_of(availableModels.begin(), availableModels.end(),
                     [&](const ModelInfo& m) { return m.name == selected && m.isDownloaded; });
}

// The fields are listed by hand: one added to State has to be added here too, or states that
// differ only in it count as equal.
bool ModelDownloadFeature::State::operator==(const State& other) const {
  return availableModels == other.availableModels && curatedModels == other.curatedModels &&
         recommendedModel == other.recommendedModel && showAllModels == other.showAllModels &&
         isLoadingModels == other.isLoadingModels && isDownloading == other.isDownloading &&
         downloadProgress == other.downloadProgress && downloadError == other.downloadError &&
         downloadingModelName == other.downloadingModelName && activeDownloadID == other.activeDownloadID &&
         downloadsStarted == other.downloadsStarted;
}

// Only the first two characters decide, so "EN-gb" is English and "fr-en" is not; "e" is refused
// before the second character is read.
bool ModelDownloadFeature::isEnglishOutputLanguage(const std::optional<std::string>& language) {
  if (!language || language->size() < 2) return false;
  // The casts are needed because tolower is undefined for a negative char, which a byte of a
  // non-ASCII character can be.
  return std::tolower(static_cast<unsigned char>((*language)[0])) == 'e' &&
         std::tolower(static_cast<unsigned char>((*language)[1])) == 'n';
}

std::string ModelDownloadFeature::preferredParakeetModel(const std::optional<std::string>& language) {
  return std::string(rawValue(isEnglishOutputLanguage(language) ? ParakeetModel::englishV2
                                                                : ParakeetModel::multilingualV3));
}

std::string ModelDownloadFeature::downloadFailureText(const TranscriptionError& error) {
  if (error.failingURL)
    if (auto host = HttpUrl::host(*error.failingURL)) return error.message + " (" + *host + ")";
  return error.message;
}

// Works from the selection and availableModels as they stand at the call, so both have to be
// updated before it.
void ModelDownloadFeature::syncBootstrapState(State& state) {
  const std::string selected = selectedModel(state);
  if (selected.empty()) return;
  const std::string displayName = CuratedModels::deriveModelDisplayName(selected, state.curatedModels);
  // A selection missing from the list counts as not ready, whatever is on disk. This is why
  // markDownloaded adds an unlisted name before the sync runs.
  auto listed = std::find_if(state.availableModels.begin(), state.availableModels.end(),
                             [&](const ModelInfo& model) { return model.name == selected; });
  const bool ready = listed != state.availableModels.end() && listed->isDownloaded;
  state.modelBootstrapState.withLock([&](ModelBootstrapState& bootstrap) {
    bootstrap.modelIdentifier = selected;
    bootstrap.modelDisplayName = displayName;
    bootstrap.isModelReady = ready;
    // Otherwise error and progress may still describe a running or failed download: at 0.42,
    // picking another model that is not on disk leaves 0.42 in place.
    if (ready) {
      bootstrap.lastError.reset();
      bootstrap.progress = 1.0;
    }
  });
}

// The fixed return type gives std::visit the single type it requires from all branches. State is
// changed before the effect is returned, so a second request already meets flags such as
// isDownloading.
Effect<ModelDownloadFeature::Action> ModelDownloadFeature::reduce(State& state, const Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, selectModel>) {
          // value_or keeps the text as given when nothing matches: "*turbo*" becomes
          // "large-v3-turbo" if that is listed, while "medium*" without a match is stored as it
          // is.
          storeSelection(state, CuratedModels::resolveModelPattern(a.name, state.availableModels).value_or(a.name));
          syncBootstrapState(state);
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, modelsLoaded>) {
          state.isLoadingModels = false;
          std::vector<ModelInfo> models;
          std::set<std::string> names;
          // Walking backwards while inserting at the front keeps the order of allParakeetModels:
          // with both missing, v3 goes in first, then v2 before it, giving v2, v3.
          for (auto it = allParakeetModels.rbegin(); it != allParakeetModels.rend(); ++it) {
            const std::string name(rawValue(*it));
            const bool listed = std::any_of(a.available.begin(), a.available.end(),
                                            [&](const ModelInfo& model) { return model.name == name; });
            if (!listed) models.insert(models.begin(), ModelInfo{name, false});
          }
          // The added names enter the set first, so the loop below appends a name only at its
          // first appearance and the list stays free of duplicates.
          for (const auto& model : models) names.insert(model.name);
          for (const auto& model : a.available)
            if (names.insert(model.name).second) models.push_back(model);
          // A listing that failed brings at most the offered models as found on disk: the choice and its
          // readiness stay as the launch's model check left them.
          const bool listingFailed = a.listingFailed || a.available.empty();
          const MurlaSettings settings = state.kivSettings.get();
          state.recommendedModel = preferredParakeetModel(settings.outputLanguage);
          state.availableModels = std::move(models);
          // The pattern is matched against the names that were listed, not the Parakeet entries
          // added above. An empty listing also counts as failed, so it resolves nothing.
          if (!listingFailed && ModelPatternMatcher::isWildcard(settings.selectedModel))
            if (auto resolved = CuratedModels::resolveModelPattern(settings.selectedModel, a.available))
              storeSelection(state, *resolved);
          // Done ahead of the early return so that the catalogue shows what is on disk after a
          // failed listing too.
          state.curatedModels = CuratedModels::markDownloaded(CuratedModels::catalog(), a.available);
          if (listingFailed) return FEffect::none();
          // Has to follow the resolving step: with a pattern still stored, no entry would match
          // and the model would be reported as not ready.
          syncBootstrapState(state);
          // A first-run user whose choice cannot transcribe yet is moved onto the recommended model; one who
          // chose the built-in recogniser keeps it.
          if (!state.anyModelDownloaded() && !state.selectionCanTranscribe() &&
              !state.kivSettings.get().hasCompletedModelBootstrap) {
            storeSelection(state, state.recommendedModel);
            // The earlier sync described the choice that has just been replaced, so the bootstrap
            // has to be written again.
            syncBootstrapState(state);
          }
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, downloadProgress>) {
          state.downloadProgress = a.fraction;
          // A cancel empties downloadingModelName, so a report that arrives late moves
          // downloadProgress but not the bootstrap.
          if (state.downloadingModelName && *state.downloadingModelName == selectedModel(state))
            state.modelBootstrapState.withLock([&](ModelBootstrapState& bootstrap) { bootstrap.progress = a.fraction; });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, downloadCompleted>) {
          clearDownload(state);
          if (!a.result) {
            reportFailure(state, a.result.error());
          } else {
            // The flag has to be set before the sync at the end, which reads readiness from it.
            markDownloaded(state, *a.result);
            state.kivSettings.withLock([](MurlaSettings& settings) { settings.hasCompletedModelBootstrap = true; });
            state.downloadError.reset();
            // The sync below has the last word on isModelReady: if the user picked a model that is
            // not on disk in the meantime, it goes back to false.
            state.modelBootstrapState.withLock([](ModelBootstrapState& bootstrap) {
              bootstrap.lastError.reset();
              bootstrap.isModelReady = true;
              bootstrap.progress = 1.0;
            });
          }
          syncBootstrapState(state);
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, deleteFailed>) {
          // clearDownload is not called here: a download may be running, and cancelDownload still
          // needs its id.
          reportFailure(state, a.error);
          syncBootstrapState(state);
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, fetchModels>) {
          if (state.isLoadingModels) return FEffect::none();
          state.isLoadingModels = true;
          return fetchEffect();
        } else if constexpr (std::is_same_v<A, toggleModelDisplay>) {
          state.showAllModels = !state.showAllModels;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, downloadSelectedModel>) {
          const std::string name = selectedModel(state);
          if (name.empty() || state.isDownloading) return FEffect::none();
          state.downloadError.reset();
          state.isDownloading = true;
          state.downloadingModelName = name;
          // The increment comes first, so the ids run 1, 2, 3 and a cancelled download's number is
          // not used again.
          state.activeDownloadID = static_cast<DownloadID>(++state.downloadsStarted);
          const std::string displayName = CuratedModels::deriveModelDisplayName(name, state.curatedModels);
          // Written out here because syncBootstrapState would leave the previous progress and
          // error in place for a model that is not on disk.
          state.modelBootstrapState.withLock([&](ModelBootstrapState& bootstrap) {
            bootstrap.modelIdentifier = name;
            bootstrap.modelDisplayName = displayName;
            bootstrap.isModelReady = false;
            bootstrap.progress = 0;
            bootstrap.lastError.reset();
          });
          return downloadEffect(name, *state.activeDownloadID);
        } else if constexpr (std::is_same_v<A, cancelDownload>) {
          if (!state.activeDownloadID) return FEffect::none();
          // Copied first because clearDownload empties the optional it is read from; the log line
          // precedes that call for the same reason, as it needs the name.
          const DownloadID id = *state.activeDownloadID;
          MurlaLog::models().notice("Download of model %{public}s cancelled by the user",
                                    state.downloadingModelName.value_or(""));
          clearDownload(state);
          // The user's own choice: nothing failed, so the bootstrap carries no error text.
          state.modelBootstrapState.withLock([](ModelBootstrapState& bootstrap) {
            bootstrap.isModelReady = false;
            bootstrap.progress = 0;
            bootstrap.lastError.reset();
          });
          // State is idle before the worker has stopped; the isCancelled check in downloadEffect
          // keeps its result from arriving afterwards.
          return FEffect::cancel(id);
        } else if constexpr (std::is_same_v<A, deleteSelectedModel>) {
          const std::string name = selectedModel(state);
          if (name.empty()) return FEffect::none();
          // Withdrawn before the deletion starts, so the model does not count as ready while it is
          // being removed. A good listing or deleteFailed then sets it afresh.
          state.modelBootstrapState.withLock([](ModelBootstrapState& bootstrap) { bootstrap.isModelReady = false; });
          return deleteEffect(name);
        } else {
          // A new alternative in Action without a branch of its own stops the build here instead
          // of opening a folder.
          static_assert(std::is_same_v<A, openModelLocation>);
          return revealEffect(parakeetModelFromRawValue(selectedModel(state)).has_value());
        }
      },
      action);
}

// A plus after a name marks it as downloaded. A missing id prints as -1, which no download has,
// since the ids start at 1.
void PrintTo(const ModelDownloadFeature::State& state, std::ostream* os) {
  *os << "{available: [";
  for (const auto& model : state.availableModels) *os << model.name << (model.isDownloaded ? "+ " : " ");
  *os << "], curated: [";
  for (const auto& entry : state.curatedModels) *os << entry.internalName << (entry.isDownloaded ? "+ " : " ");
  *os << "], recommended: " << state.recommendedModel << ", showAll: " << state.showAllModels
      << ", loading: " << state.isLoadingModels << ", downloading: " << state.isDownloading
      << ", progress: " << state.downloadProgress << ", error: " << state.downloadError.value_or("none")
      << ", name: " << state.downloadingModelName.value_or("none")
      << ", id: " << (state.activeDownloadID ? static_cast<std::int64_t>(*state.activeDownloadID) : -1)
      << ", started: " << state.downloadsStarted << "}";
}

void PrintTo(const ModelDownloadFeature::downloadCompleted& action, std::ostream* os) {
  *os << (action.result ? "success " + *action.result : "failure " + action.result.error().message);
}

void PrintTo(const ModelDownloadFeature::deleteFailed& action, std::ostream* os) { *os << action.error.message; }
