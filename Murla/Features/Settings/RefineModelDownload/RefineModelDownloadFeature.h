#pragma once
// The refine models that the in-process runtime can run: the catalogue as the download service reports
// it, which of them are on disk (complete), downloading one with progress, cancelling it, deleting a
// model, showing a model's folder, and choosing the model (settings: refine.bundledModelID). A successful
// download marks the refine bootstrap as done (settings: hasCompletedRefineBootstrap).
//
//   task                       reads the catalogue and which models are on disk → modelsLoaded
//   downloadModel(repo)        starts a download with a fresh identifier; does nothing for a repository the
//                              catalogue lacks or one that is downloading already
//   downloadProgress(repo, f)  taken only for the current download's repository
//   downloadCompleted(repo, r) back to idle; success adds the repository, failure keeps its message
//   cancelDownload             stops the current download at once; it reports nothing afterwards
//   deleteModel(repo)          counts it as gone at once, deletes its folder, then reads the disk again
//   revealInFinder(repo?)      the model's folder, or the folder of all refine models
//   selectModel(repo)          stores the choice exactly as given
//   ensureBootstrap            nothing
//
// Models are identified by their repository. Downloads of different models may run side by side (the
// state follows the latest); a cancelled download that is still winding down holds its model's folder
// until it has stopped, so a new download of the same model never writes beside it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "MurlaCore/Models/RefineModel.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Store/Effect.h"

struct RefineModelDownloadFeature {
  // The cancellation identifier of one download: a number fresh for each download of the run.
  enum class DownloadID : std::int64_t {};

  struct State {
    Shared<MurlaSettings> kivSettings{settingsFileKey()};
    std::vector<RefineModel> models;            // the catalogue as last loaded
    std::set<std::string> downloadedRepos;      // complete on disk
    bool isDownloading = false;
    std::optional<std::string> downloadingRepo;
    double downloadProgress = 0;                // of the current download; 1 after a success
    std::optional<std::string> downloadError;   // the last failure's message
    std::optional<DownloadID> activeDownloadID;
    std::set<std::string> reposInFlight;        // downloads started and neither completed nor cancelled
    std::int64_t downloadsStarted = 0;

    // The feature's own fields; the shared settings are the same for every copy.
    bool operator==(const State& other) const;
  };

  struct selectModel { std::string repo; bool operator==(const selectModel&) const = default; };
  struct downloadModel { std::string repo; bool operator==(const downloadModel&) const = default; };
  struct downloadProgress {
    std::string repo;
    double fraction;
    bool operator==(const downloadProgress&) const = default;
  };
  struct downloadCompleted {
    std::string repo;
    std::expected<std::filesystem::path, std::string> result;  // the model's folder, or the failure's message
    bool operator==(const downloadCompleted&) const = default;
  };
  struct deleteModel { std::string repo; bool operator==(const deleteModel&) const = default; };
  struct revealInFinder { std::optional<std::string> repo; bool operator==(const revealInFinder&) const = default; };
  struct modelsLoaded {
    std::vector<RefineModel> models;
    std::set<std::string> downloaded;
    bool operator==(const modelsLoaded&) const = default;
  };
  struct task { bool operator==(const task&) const = default; };
  struct cancelDownload { bool operator==(const cancelDownload&) const = default; };
  struct ensureBootstrap { bool operator==(const ensureBootstrap&) const = default; };

  using Action = std::variant<selectModel, downloadModel, downloadProgress, downloadCompleted, deleteModel,
                              revealInFinder, modelsLoaded, task, cancelDownload, ensureBootstrap>;

  static Effect<Action> reduce(State& state, const Action& action);
};

// For test failure messages.
void PrintTo(const RefineModelDownloadFeature::State& state, std::ostream* os);
void PrintTo(const RefineModelDownloadFeature::downloadCompleted& action, std::ostream* os);
