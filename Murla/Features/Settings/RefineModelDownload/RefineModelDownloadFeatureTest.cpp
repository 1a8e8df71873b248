/*
 * Runs the reducer with its effects in a test store, against a download service held in memory. A
 * test sends an action along with the state change it expects, then receives the actions that the
 * effects send back, again with the expected change. Downloads stay held after a first progress
 * report until the test finishes or cancels them, which fixes the moment of each completion. Most
 * tests load the catalogue first, because downloads and deletions are ignored without it.
 */
#include "Murla/Features/Settings/RefineModelDownload/RefineModelDownloadFeature.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "TestSupport/HeldDownloads.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

using F = RefineModelDownloadFeature;

namespace {

// The fake disk starts with tiny; small and large are the models that the tests download.
const std::string tiny = "bartowski/Qwen2.5-0.5B-Instruct-GGUF";
const std::string small = "bartowski/Llama-3.2-1B-Instruct-GGUF";
const std::string large = "bartowski/Qwen2.5-3B-Instruct-GGUF";

// A download service without network or disk. A download reports half its bytes at once, then waits until
// the test ends it (finish) or it is cancelled.
struct FakeService : HeldDownloads<std::expected<void, RefineDownloadError>> {
  // The client's functions touch these three containers from effects, so they do it under the
  // mutex that comes with HeldDownloads.
  std::set<std::string> onDisk{tiny};
  std::vector<std::string> deleted;
  std::vector<std::optional<std::string>> revealed;

  // The functions keep a pointer to this service, so it must outlive each copy of the client.
  RefineModelDownloadClient client() {
    RefineModelDownloadClient service;
    service.curatedModels = [] { return RefineModelCatalog::all(); };
    service.localURL = [this](RefineModel model) -> std::optional<std::filesystem::path> {
      std::lock_guard lock(mutex);
      if (!onDisk.contains(model.huggingFaceRepo)) return std::nullopt;
      return "/refine-models/" + model.localDirectoryName();
    };
    service.download = [this](RefineModel model, RefineModelDownloadClient::ProgressHandler onProgress,
                              std::stop_token stop) -> std::expected<std::filesystem::path, RefineDownloadError> {
      const std::string repo = model.huggingFaceRepo;
      // Declared outside the call to hold, which gets it by reference, so that the lock's lifetime
      // reaches past the insert into onDisk.
      std::unique_lock<std::mutex> lock;
      // Reporting sizeBytes / 2 out of sizeBytes gives the fraction 0.5 that startDownload
      // expects.
      auto outcome =
          hold(lock, repo, stop, [&] { onProgress(RefineDownloadProgress{model.sizeBytes, model.sizeBytes / 2}); });
      // The outcome has two levels: an empty outer one means cancelled, and an error inside it is
      // the failure that the test passed to finish. Only what gets past both checks is added to
      // the disk.
      if (!outcome) return std::unexpected(RefineDownloadError{RefineDownloadError::Kind::http, "cancelled", 0, HttpError::Kind::cancelled});
      if (!*outcome) return std::unexpected(outcome->error());
      onDisk.insert(repo);
      return "/refine-models/" + model.localDirectoryName();
    };
    service.deleteModel = [this](RefineModel model) -> std::expected<void, RefineDownloadError> {
      std::lock_guard lock(mutex);
      deleted.push_back(model.huggingFaceRepo);
      onDisk.erase(model.huggingFaceRepo);
      return {};
    };
    service.revealInFinder = [this](std::optional<RefineModel> model) {
      std::lock_guard lock(mutex);
      // A request without a model is recorded as an empty entry, so the tests can count it too.
      revealed.push_back(model ? std::optional(model->huggingFaceRepo) : std::nullopt);
    };
    return service;
  }
};

class RefineModelDownloadFeatureTest : public ::testing::Test {
 protected:
  // The fake client is put in place before the store is given the dependencies, so no effect runs
  // with another one.
  RefineModelDownloadFeatureTest() {
    dependencies.set(service.client());
    store = std::make_unique<TestStore<F::State, F::Action>>(F::State{}, &F::reduce, dependencies);
  }

  // Loads the catalogue, as the model list does when it is shown.
  void load() {
    store->send(F::task{});
    // The action is compared with the fake disk and the state with tiny alone, so this helper
    // suits only a test that hasn't changed the disk yet.
    store->receive(F::modelsLoaded{RefineModelCatalog::all(), service.onDisk}, [](F::State& s) {
      s.models = RefineModelCatalog::all();
      s.downloadedRepos = {tiny};
    });
  }

  // Starts a download of repo as the nth of the run; its first progress report (a half) arrives.
  void startDownload(const std::string& repo, std::int64_t nth) {
    // nth is both the identifier and the running count, so it must go up by one with each download
    // that a test starts, cancelled ones included.
    store->send(F::downloadModel{repo}, [&](F::State& s) {
      s.isDownloading = true, s.downloadingRepo = repo, s.downloadProgress = 0, s.downloadError.reset();
      s.activeDownloadID = static_cast<F::DownloadID>(nth), s.downloadsStarted = nth;
      s.reposInFlight.insert(repo);
    });
    store->receive(F::downloadProgress{repo, 0.5}, [](F::State& s) { s.downloadProgress = 0.5; });
  }

  // Clears just the fields that a completion and a cancel reset alike; progress, error and
  // reposInFlight differ from case to case and stay with the caller.
  void idle(F::State& s) {
    s.isDownloading = false, s.downloadingRepo.reset(), s.activeDownloadID.reset();
  }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  // Declared before the dependencies and the store, so it is destroyed after them and the client's
  // pointers to it stay valid.
  FakeService service;
  Dependencies dependencies;
  std::unique_ptr<TestStore<F::State, F::Action>> store;
};

// Even tiny can't be deleted here although it is on the fake disk, because the lookup goes through
// the loaded catalogue. The cancel finds no active download.
TEST_F(RefineModelDownloadFeatureTest, NothingStartsBeforeTheCatalogueIsLoaded) {
  store->send(F::downloadModel{small});
  store->send(F::deleteModel{tiny});
  store->send(F::ensureBootstrap{});
  store->send(F::cancelDownload{});
}

TEST_F(RefineModelDownloadFeatureTest, ASuccessfulDownloadCountsTheModelAndMarksTheBootstrapWithoutSelectingIt) {
  load();
  startDownload(small, 1);
  store->send(F::downloadModel{small});  // the same model again while it downloads: nothing
  // An empty value is success; the fake then adds small to its disk and returns the folder
  // expected below, with the slash of the repository turned into an underscore.
  service.finish(small, {});
  store->receive(F::downloadCompleted{small, "/refine-models/bartowski_Llama-3.2-1B-Instruct-GGUF"}, [&](F::State& s) {
    idle(s);
    s.reposInFlight.clear();
    s.downloadedRepos.insert(small);
    s.downloadProgress = 1.0;
  });
  const MurlaSettings settings = Shared<MurlaSettings>(settingsFileKey()).get();
  EXPECT_TRUE(settings.hasCompletedRefineBootstrap);
  // The chosen model is still the default, so finishing a download doesn't select it.
  EXPECT_EQ(settings.refine.bundledModelID, RefineModelCatalog::defaultModelID);
}

TEST_F(RefineModelDownloadFeatureTest, AFailureKeepsItsMessageUntilTheNextDownload) {
  load();
  startDownload(small, 1);
  // The state keeps only the error's text, so the 503 turns up below as a message and not as a
  // number.
  service.finish(small, std::unexpected(RefineDownloadError::badStatus(503)));
  store->receive(F::downloadCompleted{small, std::unexpected(std::string("HuggingFace returned HTTP 503"))}, [&](F::State& s) {
    idle(s);
    s.reposInFlight.clear();
    s.downloadProgress = 0;
    s.downloadError = "HuggingFace returned HTTP 503";
  });
  EXPECT_FALSE(Shared<MurlaSettings>(settingsFileKey()).get().hasCompletedRefineBootstrap);

  // A cancelled download reports nothing, and the earlier message stays.
  store->send(F::downloadModel{large}, [&](F::State& s) {
    // Starting this download clears the 503 message, and the cancel below adds none, so the state
    // ends without an error. The number goes on to 2 although the first download failed.
    s.isDownloading = true, s.downloadingRepo = large, s.downloadError.reset();
    s.activeDownloadID = static_cast<F::DownloadID>(2), s.downloadsStarted = 2, s.reposInFlight = {large};
  });
  store->receive(F::downloadProgress{large, 0.5}, [](F::State& s) { s.downloadProgress = 0.5; });
  store->send(F::cancelDownload{}, [&](F::State& s) {
    idle(s);
    s.downloadProgress = 0;
    s.reposInFlight.clear();
  });
  store->send(F::downloadProgress{large, 0.7});  // a late report: ignored
  store->send(F::cancelDownload{});              // while idle: nothing
  store->send(F::task{});
  // No change is expected: the catalogue is the same, and the cancelled large never reached the
  // disk.
  store->receive(F::modelsLoaded{RefineModelCatalog::all(), {tiny}});
}

TEST_F(RefineModelDownloadFeatureTest, ACancelledDownloadNeverCountsAsDownloadedAndTheModelCanBeFetchedAgain) {
  load();
  startDownload(large, 1);
  store->send(F::cancelDownload{}, [&](F::State& s) {
    idle(s);
    s.downloadProgress = 0;
    s.reposInFlight.clear();
  });
  // Accepted right after the cancel, because that took large out of reposInFlight. Its first
  // report can come only once the cancelled download has let go of the folder.
  startDownload(large, 2);
  service.finish(large, {});
  store->receive(F::downloadCompleted{large, "/refine-models/bartowski_Qwen2.5-3B-Instruct-GGUF"}, [&](F::State& s) {
    idle(s);
    s.reposInFlight.clear();
    s.downloadedRepos.insert(large);
    s.downloadProgress = 1.0;
  });
  // Without the lock for each folder, the two downloads of large could overlap and this would
  // reach 2.
  EXPECT_EQ(service.mostAtOnce, 1) << "the second download of the model waited for the cancelled one";
}

TEST_F(RefineModelDownloadFeatureTest, TwoModelsDownloadSideBySideAndTheStateFollowsTheLatest) {
  load();
  startDownload(small, 1);
  startDownload(large, 2);
  // The state follows large by now, so its progress stays at 0.5.
  store->send(F::downloadProgress{small, 0.9});  // the earlier download's report: ignored
  service.finish(small, {});
  store->receive(F::downloadCompleted{small, "/refine-models/bartowski_Llama-3.2-1B-Instruct-GGUF"}, [&](F::State& s) {
    idle(s);
    s.reposInFlight = {large};
    s.downloadedRepos.insert(small);
    s.downloadProgress = 1.0;
  });
  store->send(F::cancelDownload{});  // no longer reaches the other download
  store->send(F::downloadModel{large});  // still running: nothing
  service.finish(large, std::unexpected(RefineDownloadError::noFiles(large)));
  // The state is idle already from the first completion, so only the set, the progress and the
  // message are expected to change.
  store->receive(F::downloadCompleted{large, std::unexpected("No model files found in " + large)}, [&](F::State& s) {
    s.reposInFlight.clear();
    s.downloadProgress = 0;
    s.downloadError = "No model files found in " + large;
  });
}

TEST_F(RefineModelDownloadFeatureTest, DeleteCountsTheModelGoneAtOnceThenReloads) {
  load();
  store->send(F::selectModel{tiny});
  // The model leaves the state with the send itself, before the effect has touched the disk.
  store->send(F::deleteModel{tiny}, [](F::State& s) { s.downloadedRepos.clear(); });
  store->receive(F::task{});
  // The fake has erased tiny from its disk by now, so the reload finds nothing and agrees with the
  // state.
  store->receive(F::modelsLoaded{RefineModelCatalog::all(), {}});
  EXPECT_EQ(service.deleted, std::vector<std::string>{tiny});
  EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().refine.bundledModelID, tiny) << "the choice stays";
  // Not in the catalogue, so nothing changes and no task follows.
  store->send(F::deleteModel{"someone/unknown"});
}

TEST_F(RefineModelDownloadFeatureTest, SelectionIsStoredExactlyAndRevealFallsBackToTheModelsFolder) {
  store->send(F::selectModel{"someone/not-in-the-catalogue"});
  EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().refine.bundledModelID, "someone/not-in-the-catalogue");
  load();
  store->send(F::revealInFinder{std::nullopt});
  store->send(F::revealInFinder{"someone/unknown"});
  store->send(F::revealInFinder{small});
  // Revealing sends no action that the test could receive, so it waits for the effects to end
  // before it reads the record.
  ASSERT_TRUE(store->waitUntilQuiet());
  std::lock_guard lock(service.mutex);
  // The three effects may finish in any order, so the order is left out of the comparison. A
  // multiset still counts duplicates: the missing and the unknown repository must give two empty
  // entries.
  std::multiset<std::optional<std::string>> revealed(service.revealed.begin(), service.revealed.end());
  EXPECT_EQ(revealed, (std::multiset<std::optional<std::string>>{std::nullopt, std::nullopt, small}));
}

}  // namespace
