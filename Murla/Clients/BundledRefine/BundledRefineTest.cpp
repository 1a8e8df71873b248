/*
 * Tests the in-process refinement from the client call down to the model, with models kept in a
 * temporary home. The fixture supplies a real download service over a small catalogue, and each
 * test makes its own runner with a chosen loader. Some tests load a tiny real model through the
 * engine, to check loading, reuse and logging. Others hand the runner a scripted model, which
 * makes the answer, its split into pieces and its failure predictable. That is how cleaning, the
 * character budget and stopping are checked exactly.
 */
#include "Murla/Clients/BundledRefine/BundledRefine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Murla/Clients/LLMRefinementClient/RefineText.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/TemporaryHome.h"

namespace fs = std::filesystem;

namespace {

// A language model whose answer the test writes: `pieces` are handed out one by one, until the stop
// token fires when `endless` is set.
class ScriptedModel : public LanguageModel {
 public:
  std::vector<std::string> pieces;
  // Needs at least one piece: the stop token is checked only inside the loop over the pieces, so
  // with none the generation would never return.
  bool endless = false;
  // When set, it is returned before any piece is handed out, though the turns and options have
  // been recorded by then.
  std::optional<LanguageModelError> failure;
  std::vector<ChatMessage> lastTurns;
  GenerationOptions lastOptions;

  std::expected<std::string, LanguageModelError> generate(std::span<const ChatMessage> messages,
                                                          const GenerationOptions& options,
                                                          const std::function<void(std::string_view)>& onText,
                                                          std::stop_token stop) override {
    // The span views a vector local to RefineRunner::generate, so the turns are copied to be
    // checked after the call.
    lastTurns.assign(messages.begin(), messages.end());
    lastOptions = options;
    if (failure) return std::unexpected(*failure);
    std::string answer;
    do {
      for (const auto& piece : pieces) {
        // Checked before each piece, so the piece whose callback requests the stop still counts as
        // delivered, and the next one is never sent. The runner turns this cancelled error into a
        // normal answer when it was the budget that stopped the model.
        if (stop.stop_requested()) return std::unexpected(LanguageModelError{LanguageModelError::Code::cancelled, "Generation cancelled"});
        answer += piece;
        if (onText) onText(piece);
      }
    } while (endless);
    return answer;
  }
};

// Refine models in a temporary home: an offered list of two models (A and B), each folder filled on demand.
class BundledRefineTest : public testing::Test {
 protected:
  BundledRefineTest() {
    RefineModelDownloadLive::Config config;
    // The callback captures the fixture and reads home through root(). home is declared before
    // downloads, so it is built first and destroyed last.
    config.modelsFolder = [this]() -> std::expected<fs::path, std::error_code> {
      fs::create_directories(root());
      return root();
    };
    config.catalogueCandidates = {home.home() / "refine-models.json"};
    config.fileViewer.showFolder = [](fs::path) {};
    // The temporary stream is closed at the end of this statement, so the catalogue is completely
    // written before the download service is created.
    std::ofstream(home.home() / "refine-models.json") << R"([
      {"displayName":"A","huggingFaceRepo":"test/model-a","accuracyStars":1,"speedStars":1,"storageSize":"1 MB","sizeBytes":1,"ggufFile":"a.gguf"},
      {"displayName":"B","huggingFaceRepo":"test/model-b","accuracyStars":1,"speedStars":1,"storageSize":"1 MB","sizeBytes":1,"ggufFile":"b.gguf"}])";
    downloads = RefineModelDownloadClient::live(std::make_shared<RefineModelDownloadLive>(config));
    settings.runtimeMode = RefineRuntimeMode::bundled;
    settings.bundledModelID = "test/model-a";
    settings.systemPrompt = "Clean up text for {appName}.";
    settings.temperature = 0;
  }

  fs::path root() const { return home.home() / "refine-models"; }
  // The folder is named after the repository with the slash replaced, so "test/model-a" is
  // installed in "test_model-a". The file name has to match the catalogue's ggufFile for that
  // model.
  fs::path install(const std::string& folder, const std::string& name, const fs::path& source) {
    fs::create_directories(root() / folder);
    fs::copy_file(source, root() / folder / name, fs::copy_options::overwrite_existing);
    return root() / folder / name;
  }

  // Goes through LLMRefinementClient::live as the application does, not straight to
  // BundledRefine::refine. The empty stop token can never request a stop.
  LLMRefinementClient::RefineResult refine(RefineRunner& runner, const std::string& transcript = "um so hello there") {
    return LLMRefinementClient::live(BundledRefine::body(downloads, runner)).refine(transcript, "Editor", std::nullopt, settings, {});
  }

  TemporaryHome home;
  RefineModelDownloadClient downloads;
  RefineSettings settings;
};

// Counts the loads of the real engine.
struct CountingLoader {
  // Shared because the loader is copied into a std::function: every copy then raises the same
  // counter, which the test can still read.
  std::shared_ptr<int> loads = std::make_shared<int>(0);
  RefineRunner::Loader loader() const {
    return [loads = loads](const fs::path& file, std::stop_token stop) {
      // Counted before the load is tried, so failed loads count as well.
      ++*loads;
      // One thread: the machine running the tests is shared, and a busy engine pool only waits on itself.
      LlamaLoadOptions options;
      options.threads = 1;
      options.contextLength = 256;
      return RefineRunner::llamaLoader(options)(file, std::move(stop));
    };
  }
};

TEST_F(BundledRefineTest, GeneratesThroughTheEngineAndLoadsAModelOnce) {
  const fs::path tiny = EngineTestModels::llama("chatml");
  ASSERT_FALSE(tiny.empty());
  install("test_model-a", "a.gguf", tiny);
  CountingLoader counting;
  RefineRunner runner(counting.loader());

  std::vector<LogRecord> logs;
  // The sink keeps a reference to logs, so the previous one is put back before the first ASSERT,
  // which could leave the test early. Keeping only info records leaves out the debug lines that
  // carry the transcript and the answer.
  auto previous = Logging::setSink([&](const LogRecord& r) {
    if (r.category == "Refine" && r.level == LogLevel::info) logs.push_back(r);
  });
  const auto first = refine(runner);
  const auto second = refine(runner);
  Logging::setSink(std::move(previous));

  // Random weights: the words are gibberish, but an answer comes back cleaned, and the same one twice
  // (temperature 0 samples greedily).
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_FALSE(first->empty());
  EXPECT_EQ(*first, RefineText::stripDictationTags(*first));
  EXPECT_EQ(second, first);
  EXPECT_EQ(*counting.loads, 1);
  EXPECT_EQ(runner.loadedModelFile(), root() / "test_model-a" / "a.gguf");
  std::vector<std::string> messages;
  for (const auto& r : logs) messages.push_back(r.message);
  // The second call adds only its own line: the runner already holds this file, so neither load
  // message appears again.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Bundled refine call to model test/model-a appName=Editor",
                          "Loading refine model from " + (root() / "test_model-a" / "a.gguf").string(),
                          "Refine model loaded",
                          "Bundled refine call to model test/model-a appName=Editor",
                      }));
}

TEST_F(BundledRefineTest, OneModelIsHeldAndAFailedLoadKeepsIt) {
  const fs::path tiny = EngineTestModels::llama("chatml");
  ASSERT_FALSE(tiny.empty());
  install("test_model-a", "a.gguf", tiny);
  install("test_model-b", "b.gguf", tiny);
  CountingLoader counting;
  RefineRunner runner(counting.loader());

  ASSERT_TRUE(refine(runner).has_value());
  // The runner holds a single model, so A, B and A again make three loads, even though A was
  // loaded before.
  settings.bundledModelID = "test/model-b";
  ASSERT_TRUE(refine(runner).has_value());
  settings.bundledModelID = "test/model-a";
  ASSERT_TRUE(refine(runner).has_value());
  EXPECT_EQ(*counting.loads, 3);  // switching back loads the first again

  // A cut-off file: the load fails with the engine's text, and the loaded model stays.
  {
    std::ifstream in(tiny, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    fs::create_directories(root() / "test_model-b");
    // Overwrites the installed B. The runner holds A at this point, so asking for B has to read
    // the damaged file.
    std::ofstream(root() / "test_model-b" / "b.gguf", std::ios::binary | std::ios::trunc) << head;
  }
  settings.bundledModelID = "test/model-b";
  const auto broken = refine(runner);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, RefineError::Kind::bundled);
  EXPECT_TRUE(broken.error().message().starts_with("Bundled refine failed: ")) << broken.error().message();
  // load replaces the held model and its file name only after the loader has succeeded, so the
  // failure leaves both at A.
  EXPECT_EQ(runner.loadedModelFile(), root() / "test_model-a" / "a.gguf");
  settings.bundledModelID = "test/model-a";
  ASSERT_TRUE(refine(runner).has_value());
  EXPECT_EQ(*counting.loads, 4);  // the failed load, but no reload of the model still held
}

TEST_F(BundledRefineTest, AModelThatIsNotDownloadedIsMissing) {
  // The look-up fails before the runner is asked to generate, so this loader must not be called.
  // It returns an error only to satisfy its signature.
  RefineRunner runner([](const fs::path&, std::stop_token) -> std::expected<std::shared_ptr<LanguageModel>, LanguageModelError> {
    ADD_FAILURE() << "nothing should load";
    return std::unexpected(LanguageModelError{LanguageModelError::Code::modelMissing, "no"});
  });
  const auto missing = refine(runner);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), RefineError::bundledModelMissing("test/model-a"));

  // An identifier nobody offers is looked up by itself: its folder, with any GGUF file in it.
  settings.bundledModelID = "someone/custom-model";
  EXPECT_EQ(refine(runner).error().message(),
            "Refine model someone/custom-model is not downloaded yet. Open Settings → Refine to download it.");
}

TEST_F(BundledRefineTest, AnswersAreTrimmedAndUntaggedButNotUnwrapped) {
  fs::create_directories(root() / "test_model-a");
  // The content is never parsed, because the loader below ignores the path. The file has to exist,
  // though, or the call would end as a missing model.
  std::ofstream(root() / "test_model-a" / "a.gguf") << "GGUF";
  auto model = std::make_shared<ScriptedModel>();
  // Hands out the same object the test holds. The runner loads it once and keeps it, so later
  // changes to its pieces or failure take effect in the next call.
  RefineRunner runner([model](const fs::path&, std::stop_token) { return std::shared_ptr<LanguageModel>(model); });

  struct Row {
    std::vector<std::string> pieces;
    std::optional<std::string> expected;  // nothing: fails as an empty answer
  };
  const std::vector<Row> rows{
      {{"  [DICTATION]", "Hello", " there.", "[/DICTATION]\n"}, "Hello there."},
      {{"```\n", "fenced\n", "```"}, "```\nfenced\n```"},
      {{"\"quoted\""}, "\"quoted\""},
      {{"  \n\t"}, std::nullopt},
      {{"[DICTATION]", "[/DICTATION]"}, std::nullopt},
  };
  for (const auto& row : rows) {
    model->pieces = row.pieces;
    const auto result = refine(runner);
    if (row.expected) {
      EXPECT_EQ(result, *row.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message(), "Bundled refine failed: Refine endpoint returned an empty response");
    }
  }
  // Two turns, the user's wrapped in the tags; sampling with the settings' temperature and top-p 1.
  ASSERT_EQ(model->lastTurns.size(), 2u);
  EXPECT_EQ(model->lastTurns[0].role, "system");
  EXPECT_EQ(model->lastTurns[0].content, "Clean up text for Editor.");
  EXPECT_EQ(model->lastTurns[1].role, "user");
  EXPECT_EQ(model->lastTurns[1].content, "[DICTATION]um so hello there[/DICTATION]");
  EXPECT_FLOAT_EQ(model->lastOptions.topP, 1.0f);

  model->failure = LanguageModelError{LanguageModelError::Code::generationFailed, "Decoding failed with status 1"};
  // The engine's text appears behind one prefix only, since refine passes on the runner's detail
  // without the runner's own "Refine generation failed: ".
  EXPECT_EQ(refine(runner).error().message(), "Bundled refine failed: Decoding failed with status 1");
}

TEST_F(BundledRefineTest, AnAnswerThatNeverEndsStopsAtTheCharacterBudget) {
  fs::create_directories(root() / "test_model-a");
  std::ofstream(root() / "test_model-a" / "a.gguf") << "GGUF";
  auto model = std::make_shared<ScriptedModel>();
  // The accented letter makes bytes and characters differ, so a budget counted in bytes would stop
  // at a different piece.
  model->pieces = {std::string(99, 'x') + "é"};  // 100 characters, 101 bytes
  model->endless = true;
  RefineRunner runner([model](const fs::path&, std::stop_token) { return std::shared_ptr<LanguageModel>(model); });
  const auto result = refine(runner);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // The budget is 512 × 8 = 4,096 characters. Forty pieces give 4,000 and the forty-first 4,100,
  // which stops the model, so the answer has 41 × 101 = 4,141 bytes.
  EXPECT_EQ(result->size(), 4'100u * 101 / 100);  // the piece that reached 4,096 characters is kept whole
}

TEST_F(BundledRefineTest, ACharacterSplitOverPiecesCountsOnceTowardsTheBudget) {
  fs::create_directories(root() / "test_model-a");
  std::ofstream(root() / "test_model-a" / "a.gguf") << "GGUF";
  auto model = std::make_shared<ScriptedModel>();
  // "é" split inside its UTF-8 bytes, then "e" and its combining accent in two pieces: 2 characters, 5 bytes.
  model->pieces = {"\xC3", "\xA9", "e", "\xCC\x81"};
  model->endless = true;
  RefineRunner runner([model](const fs::path&, std::stop_token) { return std::shared_ptr<LanguageModel>(model); });
  const auto result = refine(runner);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  // After 2,047 rounds there are 4,094 characters. The next "é" makes 4,095 and the "e" 4,096, so
  // the last round adds only 2 + 1 bytes: 10,238 in all. The accent that would follow is never
  // sent.
  EXPECT_EQ(result->size(), 2'047u * 5 + 3);  // stops at the "e" that makes 4,096 characters
}

// A model that hands out one piece, then has the caller stop, then goes on answering.
class StoppedMidway : public ScriptedModel {
 public:
  // Not owned. The test must set it before generating, and the stop source has to outlive the
  // call.
  std::stop_source* caller = nullptr;
  std::expected<std::string, LanguageModelError> generate(std::span<const ChatMessage> messages,
                                                          const GenerationOptions& options,
                                                          const std::function<void(std::string_view)>& onText,
                                                          std::stop_token stop) override {
    onText("partial ");
    // The runner forwards the caller's stop through a stop_callback, which runs inside
    // request_stop. The token passed on below is therefore already stopped, and the scripted model
    // ends before its first piece.
    caller->request_stop();
    return ScriptedModel::generate(messages, options, onText, stop);
  }
};

TEST_F(BundledRefineTest, AStopRequestEndsAGenerationAndAVanishedFileIsMissing) {
  fs::create_directories(root() / "test_model-a");
  std::ofstream(root() / "test_model-a" / "a.gguf") << "GGUF";
  std::stop_source stop;
  auto model = std::make_shared<StoppedMidway>();
  model->pieces = {"more"};
  model->caller = &stop;
  RefineRunner runner([model](const fs::path&, std::stop_token) { return std::shared_ptr<LanguageModel>(model); });
  const auto stopped =
      LLMRefinementClient::live(BundledRefine::body(downloads, runner)).refine("x", {}, {}, settings, stop.get_token());
  ASSERT_FALSE(stopped.has_value());
  // The "partial " text is discarded: a cancelled generation counts as an answer only when the
  // budget was reached, so a stop by the caller stays an error.
  EXPECT_EQ(stopped.error(), RefineError::bundled("Generation cancelled"));

  // The file disappearing between the look-up and the generation reads as not downloaded.
  const fs::path gone = root() / "gone" / "a.gguf";
  // Called on the runner directly, because refine would already fail in its own look-up. The
  // runner checks that the file exists before it compares it with the loaded model or calls the
  // loader.
  EXPECT_EQ(runner.generate(gone, "s", "u", 512, 0.2).error(), RefineRunnerError::modelDirectoryMissing(gone.string()));
}

TEST(RefineRunnerError, Messages) {
  EXPECT_EQ(RefineRunnerError::modelDirectoryMissing("/x/y").message(),
            "Refine model directory not found at /x/y. Download the model from Settings → Refine.");
  EXPECT_EQ(RefineRunnerError::loadFailed("bad").message(), "Failed to load refine model: bad");
}

}  // namespace
