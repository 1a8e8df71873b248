/*
 * Applies the actions to the state and leaves disk and network work to effects, which report back
 * by sending further actions. The task action loads the catalogue, and downloads and deletions
 * look their repository up in it, so both do nothing until modelsLoaded has arrived. A download
 * takes a new number as its cancellation identifier, then sends progress and a completion. Choices
 * that outlast the panel are written straight to the shared settings by the reducer. Downloads of
 * one repository take turns on a mutex that they find through a table shared by the whole process.
 */
#include "Murla/Features/Settings/RefineModelDownload/RefineModelDownloadFeature.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"

namespace {

using F = RefineModelDownloadFeature;
using FEffect = Effect<F::Action>;

// Returns a copy, so an effect can own its model while the catalogue in the state is replaced.
// Empty for a repository that isn't in the catalogue, which includes every one before the first
// load.
std::optional<RefineModel> modelFor(const F::State& state, const std::string& repo) {
  auto it = std::find_if(state.models.begin(), state.models.end(),
                         [&](const RefineModel& model) { return model.huggingFaceRepo == repo; });
  if (it == state.models.end()) return std::nullopt;
  return *it;
}

// One lock per model folder: a download holds it while it runs, so a download of the same model started
// after a cancel waits until the cancelled one has stopped writing.
std::shared_ptr<std::mutex> folderLock(const std::string& repo) {
  // Guards only the table and is held just for the lookup, so a long download of one model doesn't
  // hold up another model's.
  static std::mutex mutex;
  // Weak pointers let a folder's mutex go once no download holds or awaits it. The entry stays
  // behind empty, and the next download of that repository fills it again.
  static std::map<std::string, std::weak_ptr<std::mutex>> locks;
  std::lock_guard guard(mutex);
  auto lock = locks[repo].lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    locks[repo] = lock;
  }
  return lock;
}

FEffect downloadEffect(RefineModel model, F::DownloadID id) {
  return FEffect::run([model = std::move(model)](EffectContext<F::Action>& context) {
           const std::string repo = model.huggingFaceRepo;
           auto lock = folderLock(repo);
           // The guard is declared after the shared pointer and so is destroyed first: the mutex
           // is unlocked before its last owner can free it.
           std::lock_guard folder(*lock);
           // The wait for the folder can be long, and this download may have been cancelled
           // meanwhile; it then ends without calling the client.
           if (context.isCancelled()) return;
           const auto& client = context.dependencies().get<RefineModelDownloadClient>();
           // The progress handler holds the context by reference, so it may be called only until
           // download returns.
           auto downloaded = client.download(
               model,
               [&context, repo](const RefineDownloadProgress& progress) {
                 context.send(F::downloadProgress{repo, progress.fractionCompleted()});
               },
               context.stopToken());
           if (downloaded)
             context.send(F::downloadCompleted{repo, *downloaded});
           else
             context.send(F::downloadCompleted{repo, std::unexpected(downloaded.error().message())});
         })
      .cancellable(id);
}

// Asks the client for the location of each model in the catalogue; a model without one counts as
// not downloaded.
FEffect loadEffect() {
  return FEffect::run([](EffectContext<F::Action>& context) {
    const auto& client = context.dependencies().get<RefineModelDownloadClient>();
    auto models = client.curatedModels();
    std::set<std::string> downloaded;
    for (const auto& model : models)
      if (client.localURL(model)) downloaded.insert(model.huggingFaceRepo);
    context.send(F::modelsLoaded{std::move(models), std::move(downloaded)});
  });
}

}  // namespace

// The fields are listed by hand, so a new one must be added here or comparisons will overlook it.
bool RefineModelDownloadFeature::State::operator==(const State& other) const {
  return models == other.models && downloadedRepos == other.downloadedRepos && isDownloading == other.isDownloading &&
         downloadingRepo == other.downloadingRepo && downloadProgress == other.downloadProgress &&
         downloadError == other.downloadError && activeDownloadID == other.activeDownloadID &&
         reposInFlight == other.reposInFlight && downloadsStarted == other.downloadsStarted;
}

Effect<RefineModelDownloadFeature::Action> RefineModelDownloadFeature::reduce(State& state, const Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, selectModel>) {
          state.kivSettings.withLock([&](MurlaSettings& settings) { settings.refine.bundledModelID = a.repo; });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, downloadModel>) {
          auto model = modelFor(state, a.repo);
          // Checks the set and not downloadingRepo, because that follows only the latest download.
          // After small and then large have started, downloadingRepo is large, yet small is still
          // in the set and is refused.
          if (!model || state.reposInFlight.contains(a.repo)) return FEffect::none();
          state.isDownloading = true;
          state.downloadingRepo = a.repo;
          state.downloadProgress = 0;
          state.downloadError.reset();
          // Counted up before use, so the first download gets 1. Numbers aren't reused within a
          // state, so cancelling download 1 can't touch download 2 of the same repository.
          state.activeDownloadID = static_cast<DownloadID>(++state.downloadsStarted);
          state.reposInFlight.insert(a.repo);
          return downloadEffect(std::move(*model), *state.activeDownloadID);
        } else if constexpr (std::is_same_v<A, downloadProgress>) {
          // After a cancel or a completion downloadingRepo is empty and matches no repository, so
          // a late report changes nothing.
          if (state.downloadingRepo == a.repo) state.downloadProgress = a.fraction;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, downloadCompleted>) {
          state.isDownloading = false;
          state.downloadingRepo.reset();
          state.activeDownloadID.reset();
          // Lets the repository be downloaded again, after a failure as well as a success.
          state.reposInFlight.erase(a.repo);
          if (!a.result) {
            state.downloadError = a.result.error();
            state.downloadProgress = 0;
          } else {
            state.downloadedRepos.insert(a.repo);
            state.downloadError.reset();
            state.downloadProgress = 1.0;
            state.kivSettings.withLock([](MurlaSettings& settings) { settings.hasCompletedRefineBootstrap = true; });
          }
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, deleteModel>) {
          auto model = modelFor(state, a.repo);
          if (!model) return FEffect::none();
          state.downloadedRepos.erase(a.repo);
          // The result is dropped because the task sent next reads the disk again: a model whose
          // folder is still found there returns to downloadedRepos.
          return FEffect::run([model = std::move(*model)](EffectContext<Action>& context) {
            (void)context.dependencies().get<RefineModelDownloadClient>().deleteModel(model);
            context.send(task{});
          });
        } else if constexpr (std::is_same_v<A, revealInFinder>) {
          // An unknown repository ends up empty just like a missing one, so both reach the client
          // as a request without a model.
          std::optional<RefineModel> model = a.repo ? modelFor(state, *a.repo) : std::nullopt;
          return FEffect::run([model = std::move(model)](EffectContext<Action>& context) {
            context.dependencies().get<RefineModelDownloadClient>().revealInFinder(model);
          });
        } else if constexpr (std::is_same_v<A, modelsLoaded>) {
          state.models = a.models;
          state.downloadedRepos = a.downloaded;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, task>) {
          return loadEffect();
        } else if constexpr (std::is_same_v<A, cancelDownload>) {
          if (!state.activeDownloadID) return FEffect::none();
          // The number and the repository are used before the resets below clear them.
          const DownloadID id = *state.activeDownloadID;
          // A new download of the same repository is accepted from here on, even if the cancelled
          // one is still stopping; the folder's mutex makes it wait.
          if (state.downloadingRepo) state.reposInFlight.erase(*state.downloadingRepo);
          state.isDownloading = false;
          state.downloadingRepo.reset();
          state.activeDownloadID.reset();
          state.downloadProgress = 0;
          return FEffect::cancel(id);
        } else {
          // Breaks the build when an action is added to the variant without a branch of its own
          // above.
          static_assert(std::is_same_v<A, ensureBootstrap>);
          return FEffect::none();
        }
      },
      action);
}

// Prints -1 when no download is active, which can't be mistaken for a real number since those
// start at 1.
void PrintTo(const RefineModelDownloadFeature::State& state, std::ostream* os) {
  *os << "{models: " << state.models.size() << ", downloaded: [";
  for (const auto& repo : state.downloadedRepos) *os << repo << " ";
  *os << "], isDownloading: " << state.isDownloading << ", repo: " << state.downloadingRepo.value_or("none")
      << ", progress: " << state.downloadProgress << ", error: " << state.downloadError.value_or("none")
      << ", id: " << (state.activeDownloadID ? static_cast<std::int64_t>(*state.activeDownloadID) : -1)
      << ", inFlight: " << state.reposInFlight.size() << ", started: " << state.downloadsStarted << "}";
}

void PrintTo(const RefineModelDownloadFeature::downloadCompleted& action, std::ostream* os) {
  *os << "{" << action.repo << ", "
      << (action.result ? "success " + action.result->string() : "failure " + action.result.error()) << "}";
}
