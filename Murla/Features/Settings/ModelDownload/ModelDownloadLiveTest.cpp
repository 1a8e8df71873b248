// The model download feature on the real transcription service: a Whisper model fetched from a hub on
// 127.0.0.1 and loaded into the engine (the tiny test model of random weights), after which the dictation
// accepts a start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "MurlaCore/Models/ParakeetModel.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/ManualExecutor.h"
#include "TestSupport/QuietDictationServices.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestFiles.h"

using F = ModelDownloadFeature;

namespace {

constexpr const char* repo = "owner/whisper-ggml";

class ModelDownloadLiveTest : public ::testing::Test {
 protected:
  ModelDownloadLiveTest() {
    WhisperBackendLive::Config config;
    config.store.repository = repo;
    config.store.hub.endpoint = hub.endpoint();
    config.store.hub.idleTimeout = std::chrono::seconds(20);
    auto whisper = std::make_shared<WhisperBackendLive>(config);
    dependencies.set(TranscriptionClient::live(std::make_shared<TranscriptionClientLive>(whisper, nullptr, nullptr)));
  }

  // Runs the main executor until the condition holds (a safety limit of real time only).
  template <class Condition>
  bool runUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main.runOneWaiting(std::chrono::milliseconds(200));
    }
    return true;
  }

  ModelBootstrapState bootstrap() { return Shared<ModelBootstrapState>(modelBootstrapStateKey()).get(); }

  // Whether the dictation, on the same transcription service, accepts a start: it refuses one while the
  // selected model is not ready. The microphone is allowed and the recorder records nothing.
  bool dictationStarts() {
    Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.liveTranscriptPreview = false; });
    Dependencies deps = dependencies;
    deps.set(clock.record());
    setQuietDictationServices(deps);
    PasteboardClient pasteboard;
    pasteboard.captureFocusTarget = [] {};
    deps.set(pasteboard);
    RecordingClient recording;
    recording.startRecording = []() -> std::expected<void, RecordingError> { return {}; };
    deps.set(recording);

    Store<TranscriptionFeature::State, TranscriptionFeature::Action> dictation(
        TranscriptionFeature::State{}, &TranscriptionFeature::reduce, main, deps);
    dictation.send(TranscriptionFeature::startRecording{});
    return dictation.state().isRecording;
  }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  FakeHuggingFaceHub hub;
  ManualExecutor main;
  TestClock clock;
  Dependencies dependencies;
};

TEST_F(ModelDownloadLiveTest, ADownloadedModelMakesTheBootstrapReadyAndAFailureNamesTheHost) {
  hub.addFile(repo, "ggml-tiny.bin", TestFiles::readText(EngineTestModels::whisper())).chunkBytes = 65'536;
  Store<F::State, F::Action> store(F::State{}, &F::reduce, main, dependencies);

  store.send(F::fetchModels{});
  ASSERT_TRUE(runUntil([&] { return !store.state().isLoadingModels; }));
  const auto& listed = store.state().availableModels;
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [](const ModelInfo& m) { return m.name == "tiny" && !m.isDownloaded; }));

  store.send(F::selectModel{"tiny"});
  EXPECT_FALSE(bootstrap().isModelReady);
  EXPECT_FALSE(dictationStarts());
  store.send(F::downloadSelectedModel{});
  ASSERT_TRUE(store.state().isDownloading);
  ASSERT_TRUE(runUntil([&] { return !store.state().isDownloading; }));

  EXPECT_EQ(store.state().downloadError, std::nullopt);
  EXPECT_EQ(bootstrap(), (ModelBootstrapState{true, 1.0, std::nullopt, "tiny", "Whisper Tiny"}));
  EXPECT_TRUE(Shared<MurlaSettings>(settingsFileKey()).get().hasCompletedModelBootstrap);

  const auto& client = dependencies.get<TranscriptionClient>();
  EXPECT_TRUE(client.isModelDownloaded("tiny"));
  EXPECT_TRUE(dictationStarts());

  // An unreachable hub: the failure names its host, and the model stays usable.
  store.send(F::selectModel{"base"});
  hub.addFile(repo, "ggml-base.bin", "x").status = 503;
  store.send(F::downloadSelectedModel{});
  ASSERT_TRUE(runUntil([&] { return !store.state().isDownloading; }));
  ASSERT_TRUE(store.state().downloadError.has_value());
  EXPECT_NE(store.state().downloadError->find("(127.0.0.1)"), std::string::npos) << *store.state().downloadError;
  EXPECT_EQ(bootstrap().lastError, store.state().downloadError);
  EXPECT_TRUE(client.isModelDownloaded("tiny"));
}

// The live service always lists the built-in recogniser as ready. It needs no download, so a user with
// nothing else on disk is still a first-run user: the getting-started banner stays and an English user is
// moved to the English Parakeet model.
TEST_F(ModelDownloadLiveTest, TheBuiltInRecognizerAloneIsAFirstRun) {
  Shared<MurlaSettings>(settingsFileKey()).withLock([](MurlaSettings& s) { s.outputLanguage = "en"; });
  const std::string english(rawValue(ParakeetModel::englishV2));
  hub.addFile(repo, "ggml-tiny.bin", "not downloaded");
  Store<F::State, F::Action> store(F::State{}, &F::reduce, main, dependencies);

  store.send(F::fetchModels{});
  ASSERT_TRUE(runUntil([&] { return !store.state().isLoadingModels; }));
  const auto& listed = store.state().availableModels;
  const auto builtIn = std::find_if(listed.begin(), listed.end(),
                                    [](const ModelInfo& m) { return m.name == TranscriptionModels::appleSpeech; });
  ASSERT_NE(builtIn, listed.end());
  if (!builtIn->isDownloaded) GTEST_SKIP() << "the built-in recogniser's English model is not installed";

  EXPECT_FALSE(store.state().anyModelDownloaded());
  EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().selectedModel, english);
  EXPECT_EQ(bootstrap().modelIdentifier, english);
  EXPECT_FALSE(bootstrap().isModelReady);
}

// A user who chose the built-in recogniser dictates without a download: the lists of the live service
// keep that choice, on a first start as on later ones, and after picking it in the Transcription tab on a
// first run. Only a choice that cannot transcribe yet is moved to the recommended model.
TEST_F(ModelDownloadLiveTest, TheBuiltInRecognizerStaysChosenWhileAChoiceThatCannotTranscribeMoves) {
  const std::string english(rawValue(ParakeetModel::englishV2));
  const std::string builtIn(TranscriptionModels::appleSpeech);
  hub.addFile(repo, "ggml-tiny.bin", "not downloaded");
  struct Row {
    const char* name;
    std::string stored;        // the selection in the settings file at the start
    bool completedBootstrap;   // a later start
    bool pickedInTab;          // the user picks the built-in recogniser after the first list
    std::string expected;
    bool dictates;
  };
  const std::vector<Row> rows{
      {"the built-in recogniser, first start", builtIn, false, false, builtIn, true},
      {"the built-in recogniser, a later start", builtIn, true, false, builtIn, true},
      {"picked in the tab on a first run", MurlaSettings{}.selectedModel, false, true, builtIn, true},
      {"a fresh user", MurlaSettings{}.selectedModel, false, false, english, false},
      {"a model not on disk, first start", "base", false, false, english, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shared<MurlaSettings>(settingsFileKey()).withLock([&](MurlaSettings& s) {
      s = MurlaSettings{};
      s.outputLanguage = "en";
      s.selectedModel = row.stored;
      s.hasCompletedModelBootstrap = row.completedBootstrap;
    });
    Shared<ModelBootstrapState>(modelBootstrapStateKey()).withLock([](ModelBootstrapState& b) { b = {}; });
    Store<F::State, F::Action> store(F::State{}, &F::reduce, main, dependencies);
    const auto listAgain = [&] {
      store.send(F::fetchModels{});
      return runUntil([&] { return !store.state().isLoadingModels; });
    };

    ASSERT_TRUE(listAgain());
    if (row.pickedInTab) {
      store.send(F::selectModel{builtIn});
      ASSERT_TRUE(listAgain());
    }
    ASSERT_TRUE(listAgain()) << "a later list";

    EXPECT_FALSE(store.state().anyModelDownloaded());
    EXPECT_EQ(Shared<MurlaSettings>(settingsFileKey()).get().selectedModel, row.expected);
    EXPECT_EQ(bootstrap().modelIdentifier, row.expected);
    EXPECT_EQ(bootstrap().isModelReady, row.dictates);
    EXPECT_EQ(store.state().selectionCanTranscribe(), row.dictates);
    EXPECT_EQ(dictationStarts(), row.dictates);
  }
}

}  // namespace
