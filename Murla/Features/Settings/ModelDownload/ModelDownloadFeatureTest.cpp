/*
 * Drives ModelDownloadFeature through a TestStore: a test sends an action, states the expected
 * change of State, then receives the actions the effects send back. FakeTranscription holds a
 * download open until the test ends or cancels it, so the moments in between can be checked.
 * State's equality leaves out the shared values, so the selection and the bootstrap are read
 * separately through settings() and bootstrap(). A test sets up the settings and the fake it
 * needs, calls makeStore, and goes on with fetch or startDownload.
 */
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "TestSupport/HeldDownloads.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

using F = ModelDownloadFeature;

namespace {

// Written out instead of taken from rawValue, so a changed raw value makes the recommendation test
// fail. The two names also fix the order expected at the front of the list.
const std::string english = "parakeet-tdt-0.6b-v2-coreml";
const std::string multilingual = "parakeet-tdt-0.6b-v3-coreml";

// A transcription service without engines, disk or network. A download reports 0.25 at once, then waits
// until the test ends it (finish) or it is cancelled.
struct FakeTranscription : HeldDownloads<std::expected<void, TranscriptionError>> {
  // Neither Parakeet TDT model is in this default list, so after a good listing availableModels is
  // english, multilingual and then these four.
  std::vector<std::string> listed{"parakeet-flash", "apple-speech", "base", "large-v3"};
  std::set<std::string> onDisk;
  bool listingFails = false;
  std::vector<std::string> downloadsStarted;
  // A default expected<void> holds success; a test assigns an error to make deletions fail.
  std::expected<void, TranscriptionError> deleteOutcome;
  std::vector<std::string> deleted;

  // The functions capture this, so a change to the fake reaches a store that already exists. It
  // also means the fake has to outlive each copy of the client.
  TranscriptionClient client() {
    TranscriptionClient service;
    service.getRecommendedModels = [this]() -> std::expected<ModelSupport, TranscriptionError> {
      std::lock_guard lock(mutex);
      if (listingFails) return std::unexpected(TranscriptionError{"NSURLErrorDomain", -1009, "offline"});
      return ModelSupport{"base", listed, {}};
    };
    service.getAvailableModels = [this]() -> std::expected<std::vector<std::string>, TranscriptionError> {
      std::lock_guard lock(mutex);
      if (listingFails) return std::unexpected(TranscriptionError{"NSURLErrorDomain", -1009, "offline"});
      return listed;
    };
    service.isModelDownloaded = [this](const std::string& name) {
      std::lock_guard lock(mutex);
      return onDisk.contains(name);
    };
    service.downloadModel = [this](const std::string& name, TranscriptionClient::ProgressHandler progress,
                                   std::stop_token stop) -> std::expected<void, TranscriptionError> {
      {
        std::lock_guard lock(mutex);
        // Recorded before the wait, so a refused request can be told from a started one even while
        // a download is held.
        downloadsStarted.push_back(name);
      }
      // The scope above has released the mutex by now. Keeping it through the wait would block the
      // listing and presence functions, which lock the same one.
      std::unique_lock<std::mutex> lock;
      // 25 of 100 gives the fraction 0.25 that startDownload waits for.
      auto outcome = hold(lock, name, stop, [&] { progress(TranscriptionProgress{100, 25}); });
      // Ends a cancelled download with an ordinary error, so the feature itself has to keep it
      // from showing up as a failure.
      if (!outcome) return std::unexpected(TranscriptionError{"Cancelled", -1, "Cancelled"});
      if (*outcome) onDisk.insert(name);
      return *outcome;
    };
    service.deleteModel = [this](const std::string& name) -> std::expected<void, TranscriptionError> {
      std::lock_guard lock(mutex);
      // A failing deletion returns before onDisk changes: the model is still there, and the
      // feature is expected to count it as ready again.
      if (!deleteOutcome) return deleteOutcome;
      deleted.push_back(name);
      onDisk.erase(name);
      return {};
    };
    return service;
  }
};

std::vector<ModelInfo> withFlags(const std::vector<std::string>& names, const std::set<std::string>& onDisk) {
  std::vector<ModelInfo> models;
  for (const auto& name : names) models.push_back({name, onDisk.contains(name)});
  return models;
}

class ModelDownloadFeatureTest : public ::testing::Test {
 protected:
  // Only the client and the viewer are set up here; the store waits for makeStore so that a test
  // can prepare settings and fake first.
  ModelDownloadFeatureTest() {
    dependencies.set(service.client());
    FileViewer viewer;
    viewer.showFolder = [this](std::filesystem::path folder) {
      // Borrows the fake's mutex, so a test reading shown has to lock service.mutex as well.
      std::lock_guard lock(service.mutex);
      shown.push_back(std::move(folder));
    };
    dependencies.set(viewer);
  }

  void makeStore() { store = std::make_unique<TestStore<F::State, F::Action>>(F::State{}, &F::reduce, dependencies); }

  // A new Shared with the same key reads the value the feature writes, so no access to the store's
  // State is needed.
  MurlaSettings settings() { return Shared<MurlaSettings>(settingsFileKey()).get(); }
  ModelBootstrapState bootstrap() { return Shared<ModelBootstrapState>(modelBootstrapStateKey()).get(); }
  void setSettings(const std::function<void(MurlaSettings&)>& change) {
    Shared<MurlaSettings>(settingsFileKey()).withLock(change);
  }

  // A listing that fails: the Parakeet TDT models and those of the curated list are there to choose
  // from, each as it is on disk.
  void fetchFailing() {
    store->send(F::fetchModels{}, [](F::State& s) { s.isLoadingModels = true; });
    // Follows the feature's order: the Parakeet names, then the catalogue without those already
    // present. The expected flags come from the fake's onDisk.
    std::vector<std::string> names{english, multilingual};
    for (const auto& entry : CuratedModels::catalog())
      if (std::find(names.begin(), names.end(), entry.internalName) == names.end()) names.push_back(entry.internalName);
    const std::vector<ModelInfo> offered = withFlags(names, service.onDisk);
    // The recommendation is multilingual because the tests using this helper set no output
    // language. The selection and the bootstrap are not covered here; each test checks them
    // itself.
    store->receive(F::modelsLoaded{"", offered, true}, [&](F::State& s) {
      s.isLoadingModels = false;
      s.availableModels = offered;
      s.curatedModels = CuratedModels::markDownloaded(CuratedModels::catalog(), offered);
      s.recommendedModel = multilingual;
    });
  }

  // Lists the models; the expected list is the fake's with the Parakeet TDT models added in front when
  // missing.
  void fetch(const std::function<void(F::State&)>& expect) {
    store->send(F::fetchModels{}, [](F::State& s) { s.isLoadingModels = true; });
    store->send(F::fetchModels{});  // a second request while the first runs: nothing
    std::vector<ModelInfo> delivered = withFlags(service.listed, service.onDisk);
    store->receive(F::modelsLoaded{"base", delivered}, [&](F::State& s) {
      s.isLoadingModels = false;
      s.availableModels = delivered;
      // multilingual goes in before english, so that english ends up first when both are missing,
      // as in the reducer.
      if (std::none_of(delivered.begin(), delivered.end(), [](auto& m) { return m.name == multilingual; }))
        s.availableModels.insert(s.availableModels.begin(), ModelInfo{multilingual, false});
      if (std::none_of(delivered.begin(), delivered.end(), [](auto& m) { return m.name == english; }))
        s.availableModels.insert(s.availableModels.begin(), ModelInfo{english, false});
      s.curatedModels = CuratedModels::markDownloaded(CuratedModels::catalog(), delivered);
      // Runs last, on top of the common changes, so a test adds just what differs. A second
      // listing in the same test needs nothing for a recommendation that has not changed.
      expect(s);
    });
  }

  // nth is the running number of the download within the test and at the same time its id. Waiting
  // for the 0.25 report means the download is really under way when this returns.
  void startDownload(const std::string& name, std::int64_t nth) {
    store->send(F::downloadSelectedModel{}, [&](F::State& s) {
      s.isDownloading = true, s.downloadingModelName = name, s.downloadError.reset();
      s.activeDownloadID = static_cast<F::DownloadID>(nth), s.downloadsStarted = nth;
    });
    store->receive(F::downloadProgress{0.25}, [](F::State& s) { s.downloadProgress = 0.25; });
  }

  // What completion and cancel have in common. The fraction is not reset, so a test that goes on
  // keeps the last one.
  static void idle(F::State& s) { s.isDownloading = false, s.downloadingModelName.reset(), s.activeDownloadID.reset(); }

  // Members are destroyed in reverse order: the store goes first, while the fake, the list of
  // shown folders and the scope its effects may still use exist.
  TemporaryHome home;
  SharedRegistry::Scope scope;
  FakeTranscription service;
  std::vector<std::filesystem::path> shown;
  Dependencies dependencies;
  std::unique_ptr<TestStore<F::State, F::Action>> store;
};

TEST_F(ModelDownloadFeatureTest, AFirstRunMovesTheSelectionToTheRecommendedModelUntilADownloadSucceeds) {
  // "base" is not on disk and the bootstrap is not done, so the selection has to move. The
  // mixed-case language makes the English model the target.
  setSettings([](MurlaSettings& s) { s.selectedModel = "base", s.outputLanguage = "EN-gb"; });
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = english; });
  EXPECT_EQ(settings().selectedModel, english);
  // The 1.0 does not mean ready: syncBootstrapState leaves progress untouched for a model that is
  // not on disk.
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 1.0, std::nullopt, english, "Parakeet TDT v2 (English)"}));

  startDownload(english, 1);
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 0.25, std::nullopt, english, "Parakeet TDT v2 (English)"}));
  service.finish(english, {});
  store->receive(F::downloadCompleted{english}, [&](F::State& s) {
    idle(s);
    // Index 0 is english in both lists: the feature put it at the front of the one, and the
    // catalogue begins with it.
    s.availableModels[0].isDownloaded = true;
    s.curatedModels[0].isDownloaded = true;
  });
  EXPECT_TRUE(settings().hasCompletedModelBootstrap);
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{true, 1.0, std::nullopt, english, "Parakeet TDT v2 (English)"}));

  // The user deletes it and picks a Whisper model: later lists no longer move the selection.
  store->send(F::deleteSelectedModel{});
  // The deletion changes no field of State by itself; its success arrives as fetchModels, and the
  // listing that follows takes the flags away.
  store->receive(F::fetchModels{}, [](F::State& s) { s.isLoadingModels = true; });
  store->receive(F::modelsLoaded{"base", withFlags(service.listed, {})}, [&](F::State& s) {
    s.isLoadingModels = false;
    s.availableModels[0].isDownloaded = false;
    s.curatedModels[0].isDownloaded = false;
  });
  EXPECT_FALSE(bootstrap().isModelReady);
  store->send(F::selectModel{"large-v3"});
  // Nothing is on disk and "large-v3" cannot transcribe, so hasCompletedModelBootstrap alone keeps
  // this listing from moving the selection.
  fetch([](F::State&) {});
  EXPECT_EQ(settings().selectedModel, "large-v3");
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 1.0, std::nullopt, "large-v3", "Whisper Large v3"}));
}

TEST_F(ModelDownloadFeatureTest, TheRecommendationFollowsTheOutputLanguage) {
  // "e" is one character short and "fr-en" has the letters in the wrong place; both fall back to
  // the multilingual model, as do an absent and an empty language.
  for (auto [language, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, multilingual}, {"", multilingual}, {"de", multilingual}, {"e", multilingual},
           {"fr-en", multilingual}, {"en", english}, {"EN", english}, {"en-US", english}})
    EXPECT_EQ(F::preferredParakeetModel(language), expected) << language.value_or("(none)");
}

TEST_F(ModelDownloadFeatureTest, ListsKeepTheParakeetModelsWhereTheServicePutsThemAndResolveAWildcardSelection) {
  // Both Parakeet models are in this list, so none is added and "tiny" stays at the front.
  service.listed = {"tiny", multilingual, "large-v3-turbo", "large-v3", english};
  service.onDisk = {"large-v3", multilingual};
  setSettings([](MurlaSettings& s) { s.selectedModel = "large*"; });
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = multilingual; });
  // "large*" fits two names, and the turbo one comes first in the list. The one on disk is taken
  // all the same, which also makes the selection ready.
  EXPECT_EQ(settings().selectedModel, "large-v3") << "downloaded first, not turbo";
  EXPECT_EQ(bootstrap().isModelReady, true);
  EXPECT_EQ(store->state().availableModels.front().name, "tiny");

  store->send(F::selectModel{"*turbo*"});
  // The only match is not on disk; a pattern picked by the user is resolved to it anyway.
  EXPECT_EQ(settings().selectedModel, "large-v3-turbo");
  store->send(F::selectModel{"medium*"});
  EXPECT_EQ(settings().selectedModel, "medium*") << "a pattern matching nothing is kept";
  // Progress is still the 1.0 written while "large-v3" was ready, and the display name is made
  // from the pattern since the catalogue has no such entry.
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 1.0, std::nullopt, "medium*", "Medium*"}));
}

TEST_F(ModelDownloadFeatureTest, AFailedListingLeavesTheParakeetModelsToChooseFrom) {
  service.listingFails = true;
  makeStore();
  fetchFailing();
  // No test step chose this model. It is the settings' own default, since a failed listing returns
  // before the first-run move.
  EXPECT_EQ(settings().selectedModel, multilingual);
  startDownload(multilingual, 1);
  service.finish(multilingual, {});
  store->receive(F::downloadCompleted{multilingual}, [&](F::State& s) {
    idle(s);
    // Index 1 is multilingual, because the offered list begins with english.
    s.availableModels[1].isDownloaded = true;
    s.curatedModels[1].isDownloaded = true;
  });
  EXPECT_TRUE(bootstrap().isModelReady);
}

// Offline, models downloaded earlier are still shown as downloaded (no getting-started banner, no
// download offered for them); the selection and its readiness stay as they were.
TEST_F(ModelDownloadFeatureTest, AFailedListingStillShowsTheModelsOnDisk) {
  setSettings([](MurlaSettings& s) { s.selectedModel = "apple-speech"; });
  service.onDisk = {english, "base"};
  service.listingFails = true;
  makeStore();
  fetchFailing();
  const auto& listed = store->state().availableModels;
  // Stops the test here if the list is too short, before the two entries are read by index.
  ASSERT_GE(listed.size(), 2u);
  EXPECT_EQ(listed[0], (ModelInfo{english, true}));
  EXPECT_EQ(listed[1], (ModelInfo{multilingual, false}));
  EXPECT_TRUE(store->state().anyModelDownloaded());
  std::set<std::string> curatedOnDisk;
  for (const auto& entry : store->state().curatedModels)
    if (entry.isDownloaded) curatedOnDisk.insert(entry.internalName);
  // "base" is found through the catalogue, as the fake's listing failed; nothing besides the two
  // models in onDisk may be marked.
  EXPECT_EQ(curatedOnDisk, (std::set<std::string>{english, "base"}));
  EXPECT_EQ(settings().selectedModel, "apple-speech");
}

TEST_F(ModelDownloadFeatureTest, AFailedListingLeavesAWildcardSelectionAsItIs) {
  // The fake's names include a match, "large-v3", so it is the failed listing alone that keeps the
  // pattern from being resolved.
  setSettings([](MurlaSettings& s) { s.selectedModel = "large-v3*"; });
  service.listingFails = true;
  makeStore();
  fetchFailing();
  EXPECT_EQ(settings().selectedModel, "large-v3*");
}

TEST_F(ModelDownloadFeatureTest, AFailedListingKeepsTheChosenModelAndItsReadiness) {
  setSettings([](MurlaSettings& s) { s.selectedModel = "apple-speech"; });
  // Readiness is set by hand. Nothing is on disk in the fake, so a sync after the failed listing
  // would turn it to false; that it stays true shows none ran.
  Shared<ModelBootstrapState>(modelBootstrapStateKey()).withLock([](ModelBootstrapState& b) {
    b.modelIdentifier = "apple-speech";
    b.isModelReady = true;
  });
  service.listingFails = true;
  makeStore();
  fetchFailing();
  EXPECT_EQ(settings().selectedModel, "apple-speech");
  EXPECT_TRUE(bootstrap().isModelReady);
}

TEST_F(ModelDownloadFeatureTest, ProgressReachesTheBootstrapOnlyWhileTheDownloadIsTheSelection) {
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = multilingual; });
  store->send(F::selectModel{"base"});
  startDownload("base", 1);
  store->send(F::downloadProgress{0.42}, [](F::State& s) { s.downloadProgress = 0.42; });
  EXPECT_EQ(bootstrap().progress, 0.42);
  // "large-v3" is not on disk, so the change of selection keeps the bootstrap's 0.42. The next
  // report, 0.6, then belongs to a model that is no longer selected.
  store->send(F::selectModel{"large-v3"});
  store->send(F::downloadProgress{0.6}, [](F::State& s) { s.downloadProgress = 0.6; });
  EXPECT_EQ(bootstrap().progress, 0.42);

  // The download goes on for the model it started with, and only that entry is marked.
  store->send(F::downloadSelectedModel{});  // refused while one runs
  service.finish("base", {});
  store->receive(F::downloadCompleted{"base"}, [&](F::State& s) {
    idle(s);
    // Sets each flag, not only the one for "base", so a wrongly marked entry elsewhere would show.
    for (auto& m : s.availableModels) m.isDownloaded = m.name == "base";
    for (auto& m : s.curatedModels) m.isDownloaded = m.internalName == "base";
  });
  EXPECT_EQ(service.downloadsStarted, std::vector<std::string>{"base"});
  // Completion first writes ready, then syncs with the selection; this checks that the sync comes
  // last.
  EXPECT_EQ(bootstrap().isModelReady, false) << "the selection, large-v3, is not downloaded";
  EXPECT_EQ(bootstrap().modelIdentifier, "large-v3");
}

// The list is still loading (or failed) when the download ends: the model on disk is ready at once, and
// a dictation can start without waiting for the next listing.
TEST_F(ModelDownloadFeatureTest, AModelDownloadedBeforeAnyListIsReady) {
  makeStore();
  // No listing has run, so the lists are empty and the completed model becomes the only entry.
  startDownload(multilingual, 1);
  EXPECT_FALSE(bootstrap().isModelReady);
  service.finish(multilingual, {});
  store->receive(F::downloadCompleted{multilingual}, [](F::State& s) {
    idle(s);
    s.availableModels = {ModelInfo{multilingual, true}};
  });
  // The catalogue is filled by a listing, so without one the display name is derived from the
  // identifier instead of reading "Parakeet TDT v3 (Multilingual)".
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{true, 1.0, std::nullopt, multilingual, "Parakeet Tdt 0.6b V3 Coreml"}));
  EXPECT_TRUE(settings().hasCompletedModelBootstrap);
}

TEST_F(ModelDownloadFeatureTest, AFailureShowsItsTextWithTheFailingHost) {
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = multilingual; });
  startDownload(multilingual, 1);
  // The URL carries a port, a path and a query so that the expected text shows that only the host
  // is taken from it.
  service.finish(multilingual, std::unexpected(TranscriptionError{"HTTP", -1, "Couldn't connect to server",
                                                                  "https://models.example.org:8443/a/b?token=x"}));
  store->receive(F::downloadCompleted{std::unexpected(TranscriptionError{
                     "HTTP", -1, "Couldn't connect to server", "https://models.example.org:8443/a/b?token=x"})},
                 [&](F::State& s) {
                   idle(s);
                   s.downloadError = "Couldn't connect to server (models.example.org)";
                 });
  // Progress falls from 0.25 to 0.0, and the sync leaves the error in place because the selected
  // model is not on disk.
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 0.0, "Couldn't connect to server (models.example.org)",
                                              multilingual, "Parakeet TDT v3 (Multilingual)"}));
  EXPECT_FALSE(settings().hasCompletedModelBootstrap);

  for (auto [url, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "Failed"}, {"file:///tmp/x", "Failed"}, {"not a url", "Failed"},
           {"http://127.0.0.1:9/x", "Failed (127.0.0.1)"}})
    EXPECT_EQ(F::downloadFailureText(TranscriptionError{"HTTP", -1, "Failed", url}), expected);

  // The next download clears the text at its start.
  startDownload(multilingual, 2);
  // The State's own text is checked inside startDownload; this covers the copy in the bootstrap.
  EXPECT_EQ(bootstrap().lastError, std::nullopt);
  // Ends the held download, which would otherwise still be waiting when the test finishes.
  store->send(F::cancelDownload{}, [](F::State& s) { idle(s); });
}

TEST_F(ModelDownloadFeatureTest, ACancelledDownloadReportsNothingAfterwards) {
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = multilingual; });
  startDownload(multilingual, 1);
  store->send(F::cancelDownload{}, [](F::State& s) { idle(s); });
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{false, 0, std::nullopt, multilingual, "Parakeet TDT v3 (Multilingual)"}))
      << "a cancel the user asked for is no failure";
  {
    // Waits until the fake has ended the download, so the checks below do not run ahead of the
    // worker. wait_for needs the lock, and the scope gives it back afterwards.
    std::unique_lock lock(service.mutex);
    ASSERT_TRUE(service.changed.wait_for(lock, std::chrono::seconds(10), [&] { return service.downloadEnded; }));
  }
  store->send(F::cancelDownload{});  // while idle: nothing
  // A completion that was already on its way is dropped; a late report moves only the fraction.
  store->send(F::downloadProgress{0.9}, [](F::State& s) { s.downloadProgress = 0.9; });
  // The cancel emptied downloadingModelName, so the late 0.9 no longer counts as the selection's
  // progress.
  EXPECT_EQ(bootstrap().progress, 0);
  EXPECT_FALSE(settings().hasCompletedModelBootstrap);
}

TEST_F(ModelDownloadFeatureTest, AFailedDeletionIsReportedWithoutEndingARunningDownload) {
  service.onDisk = {"base"};
  setSettings([](MurlaSettings& s) { s.selectedModel = "base"; });
  makeStore();
  fetch([](F::State& s) { s.recommendedModel = multilingual; });
  EXPECT_TRUE(bootstrap().isModelReady);
  // The selection moves to "large-v3" for the download and back to "base" for the deletion, so the
  // two concern different models.
  store->send(F::selectModel{"large-v3"});
  startDownload("large-v3", 1);
  store->send(F::selectModel{"base"});
  service.deleteOutcome = std::unexpected(TranscriptionError{"FileSystem", -13, "Permission denied"});
  store->send(F::deleteSelectedModel{});
  // Readiness is withdrawn as soon as the deletion is asked for, before its outcome is known.
  EXPECT_FALSE(bootstrap().isModelReady);
  // The expected change names downloadError alone, so the test fails if the running download's
  // name or id is cleared.
  store->receive(F::deleteFailed{TranscriptionError{"FileSystem", -13, "Permission denied"}},
                 [](F::State& s) { s.downloadError = "Permission denied"; });
  // The failure first writes an error and progress 0.0; the sync after it finds "base" still
  // marked and restores ready, 1.0 and no error.
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{true, 1.0, std::nullopt, "base", "Whisper Base"}))
      << "still on disk, so still ready";
  service.finish("large-v3", {});
  store->receive(F::downloadCompleted{"large-v3"}, [&](F::State& s) {
    idle(s);
    s.downloadError.reset();
    // The flags are added to, not replaced, since "base" has been on disk from the start. The
    // successful download also clears the deletion's text.
    for (auto& m : s.availableModels) m.isDownloaded |= m.name == "large-v3";
    for (auto& m : s.curatedModels) m.isDownloaded |= m.internalName == "large-v3";
  });
}

TEST_F(ModelDownloadFeatureTest, NothingHappensWithoutASelectionAndRevealPicksTheFamilyFolder) {
  // With no model selected, download and deletion return before any change or effect, so no action
  // has to be received.
  setSettings([](MurlaSettings& s) { s.selectedModel = ""; });
  makeStore();
  store->send(F::downloadSelectedModel{});
  store->send(F::deleteSelectedModel{});
  store->send(F::selectModel{""});
  EXPECT_EQ(bootstrap(), ModelBootstrapState{}) << "an empty selection never touches the bootstrap state";
  store->send(F::toggleModelDisplay{}, [](F::State& s) { s.showAllModels = true; });
  // The first four names are not Parakeet TDT raw values, "parakeet-flash" included, so they lead
  // to the general models folder; the last one leads to its own.
  for (const char* name : {"", "parakeet-flash", "apple-speech", "base", "parakeet-tdt-0.6b-v3-coreml"}) {
    store->send(F::selectModel{name});
    store->send(F::openModelLocation{});
    // Each reveal finishes before the next is asked for, so shown[i] belongs to the i-th name.
    ASSERT_TRUE(store->waitUntilQuiet());
  }
  std::lock_guard lock(service.mutex);
  const auto models = home.appFolder() / "models";
  ASSERT_EQ(shown.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shown[i], models) << i;
  EXPECT_NE(shown[4], models);
  // The folder has to exist in the temporary home by the time it is shown, not just have a path of
  // its own.
  EXPECT_TRUE(std::filesystem::is_directory(shown[4]));
}

}  // namespace
