// The Whisper side of the transcription service: model folders and presence, the repository listing, name
// patterns, downloads and their failures against a fake hub on 127.0.0.1, preparation progress, and
// transcription through the real whisper.cpp engine on a tiny random-weight model.
#include "Murla/Clients/Transcription/WhisperBackendLive.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "Murla/Platform/SpeechEngines/WhisperRecognizer.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/LoopbackPort.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestRecognizers.h"

namespace fs = std::filesystem;

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace WhisperBackendLiveTest {
namespace {

// modelFolder() in the fixture spells out the same two path parts, so both have to change
// together.
const std::string repo = "owner/whisper-ggml";

// Binary mode keeps the bytes as they are for comparison with the served weights. A file that
// cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the missing parent folders first. The temporary stream closes at the end of its
// statement, so the file is complete when the function returns.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A recogniser that answers fixed segments and counts its calls.
class FixedRecognizer : public SpeechRecognizer {
 public:
  explicit FixedRecognizer(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  // Ignores the samples and the stop token, so a test can pass any audio and the answer depends on
  // the texts alone.
  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float>, const RecognitionOptions& options,
                                                           std::stop_token) override {
    std::lock_guard lock(mutex_);
    // Kept so that a test can check which decoding options reached the engine.
    lastOptions = options;
    Recognition recognition;
    // Both times are 0, as the tests look at the joined text only.
    for (const auto& text : texts_) recognition.segments.push_back({text, 0, 0});
    return recognition;
  }
  std::string_view engineName() const override { return "fixed"; }
  RecognitionOptions lastOptions;

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Gives each test its own temporary folder, fake hub and empty LoadedModels, since GoogleTest
// builds a new fixture object for every test. Models come either from placeModel, which puts them
// on disk directly, or from files added to the hub, which the backend then has to download.
class WhisperBackendTest : public ::testing::Test {
 protected:
  // The folder and loader functions capture the fixture, so a backend built from this
  // configuration must not outlive it. Without an argument the configuration points at the
  // fixture's hub; the offline test passes another address.
  WhisperBackendLive::Config config(std::string endpoint = {}) {
    WhisperBackendLive::Config config;
    config.store.repository = repo;
    config.store.hub.endpoint = endpoint.empty() ? hub_.endpoint() : endpoint;
    config.store.hub.idleTimeout = std::chrono::seconds(20);
    config.store.modelsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root_ / "models"; };
    config.store.downloadsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root_ / "downloads"; };
    // 16ull << 30 is 16 GiB, here with 8 cores. Fixed values keep the results independent of the
    // computer that runs the tests.
    config.machine = [] { return MachineFacts{16ull << 30, 8}; };
    // Stands in for whisper.cpp: it records the path and never opens the file, so a few bytes of
    // text can serve as weights. The number of recorded paths is the number of loads.
    config.loadEngine = [this](const fs::path& file) -> std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError> {
      loadedFiles_.push_back(file);
      // The outer space and the line break are there to tell trimmed text from untrimmed text.
      lastEngine_ = std::make_shared<FixedRecognizer>(std::vector<std::string>{" hello", "world \n"});
      return lastEngine_;
    };
    return config;
  }

  // Takes the folder form of a name, so callers write "tiny_en" for the model "tiny.en".
  fs::path modelFolder(const std::string& safeName) const { return root_ / "models" / "owner" / "whisper-ggml" / safeName; }

  // A downloaded model as the store leaves it: the file and its manifest.
  void placeModel(const std::string& name, const std::string& content = "ggml weights") {
    // Only the folder uses the replaced form. The file keeps the model's own name, as in
    // small_en/ggml-small.en.bin.
    const fs::path folder = modelFolder(WhisperModelStore::safeName(name));
    writeFile(folder / ("ggml-" + name + ".bin"), content);
    // The size must be that of the content just written, or the store would treat the model as
    // incomplete.
    writeFile(folder / "model.json",
              nlohmann::json{{"repository", repo}, {"file", "ggml-" + name + ".bin"}, {"sizeBytes", content.size()}}.dump());
  }

  // Counts the requests for the repository's file list and leaves out file downloads, so a test
  // can tell how often a pattern was really resolved.
  std::size_t listingRequests() const {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : hub_.requests()) n += r.path.find("/tree/main") != std::string::npos;
    return n;
  }

  TemporaryFolder root_{"murla-whisper"};
  FakeHuggingFaceHub hub_;
  std::vector<fs::path> loadedFiles_;
  std::shared_ptr<FixedRecognizer> lastEngine_;
  // Shared by the calls of one test, as the service shares it between model families, so what one
  // call loads is what the next one finds.
  LoadedModels loaded_;
};

using Reports = std::vector<std::int64_t>;
// The returned handler holds a reference, so the list must outlive the operation that reports into
// it.
TranscriptionClient::ProgressHandler recordInto(Reports& reports) {
  return [&reports](const TranscriptionProgress& p) { reports.push_back(p.completedUnitCount); };
}

// The table pins the mapping that existing folders on disk depend on.
TEST_F(WhisperBackendTest, FolderNamesReplaceDotsSlashesAndBackslashes) {
  WhisperModelStore store(config().store);
  struct Case {
    // Dots are replaced one by one, so "a..b" becomes "a__b", and ".." becomes "__" and cannot
    // lead to the parent folder. Wildcard characters stay as they are.
    std::string name;
    std::string folder;
  } cases[] = {
      {"tiny.en", "tiny_en"},       {"large-v3-turbo", "large-v3-turbo"}, {"a..b", "a__b"},
      {"x/y\\z.q", "x_y_z_q"},       {"..", "__"},                         {"*base?", "*base?"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.modelFolder(c.name).value(), modelFolder(c.folder)) << c.name;
  // Neither can name a model; the first would be the folder of every model.
  EXPECT_FALSE(store.modelFolder(""));
  // The explicit length of 3 keeps the zero byte inside the string. Built from the literal alone,
  // it would end after "a" and be a valid name.
  EXPECT_FALSE(store.modelFolder(std::string("a\0b", 3)));
}

// Each case spoils one thing about a model folder, and the last one shows that the same parts
// together are accepted.
TEST_F(WhisperBackendTest, OnlyACompleteFileOfTheManifestsSizeIsPresent) {
  WhisperModelStore store(config().store);
  const fs::path folder = modelFolder("base");
  // Builds the manifest text for a given file name and size, so that a case can claim something
  // the folder does not hold.
  auto manifest = [](std::string file, std::int64_t size) {
    return nlohmann::json{{"repository", repo}, {"file", file}, {"sizeBytes", size}}.dump();
  };
  // The complete file is "12345", five bytes, which is why the manifests say 5 and the four bytes
  // of the short file fail.
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, std::string>> files;  // name in the folder, content
    bool present;
  } cases[] = {
      {"no folder", {}, false},
      {"only unrelated files", {{"README.md", "hello"}}, false},
      {"a model file without a manifest", {{"ggml-base.bin", "12345"}}, false},
      {"a file cut short", {{"ggml-base.bin", "1234"}, {"model.json", manifest("ggml-base.bin", 5)}}, false},
      {"a manifest without its file", {{"model.json", manifest("ggml-base.bin", 5)}}, false},
      {"a manifest pointing outside", {{"model.json", manifest("../ggml-base.bin", 5)}}, false},
      {"a damaged manifest", {{"ggml-base.bin", "12345"}, {"model.json", "{\"file\":"}}, false},
      {"complete", {{"ggml-base.bin", "12345"}, {"model.json", manifest("ggml-base.bin", 5)}}, true},
  };
  for (const auto& c : cases) {
    // Each case starts without a folder, so files from the case before cannot complete it.
    fs::remove_all(folder);
    for (const auto& [name, content] : c.files) writeFile(folder / name, content);
    EXPECT_EQ(store.isPresent("base"), c.present) << c.what;
  }
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_FALSE(store.isPresent("base")) << "an empty folder";

  // A link in place of the model file does not count.
  writeFile(root_ / "elsewhere.bin", "12345");
  // The link's target has the five bytes the manifest asks for, so the link itself is the one
  // reason left to refuse it.
  fs::create_symlink(root_ / "elsewhere.bin", folder / "ggml-base.bin");
  writeFile(folder / "model.json", manifest("ggml-base.bin", 5));
  EXPECT_FALSE(store.isPresent("base"));
}

// Presence and deletion take the identifier literally, unlike preparation and transcription, which
// resolve it first.
TEST_F(WhisperBackendTest, APatternIsAPlainNameForPresenceAndDeletion) {
  WhisperBackendLive whisper(config());
  placeModel("base");
  EXPECT_TRUE(whisper.isModelDownloaded("base"));
  EXPECT_FALSE(whisper.isModelDownloaded("*base*"));
  // Succeeds because no folder has this name. If the pattern were resolved, it would match "base"
  // and delete it, which the next check rules out.
  ASSERT_TRUE(whisper.deleteModel("*base*", loaded_));
  EXPECT_TRUE(whisper.isModelDownloaded("base"));
  // Nothing to delete is no error, and an empty name never reaches the repository's folder.
  ASSERT_TRUE(whisper.deleteModel("small", loaded_));
  // An empty name has no folder, so the deletion ends before anything is touched.
  ASSERT_TRUE(whisper.deleteModel("", loaded_));
  EXPECT_TRUE(whisper.isModelDownloaded("base"));
  // Neither operation asked the repository for its list, even when given a pattern.
  EXPECT_EQ(listingRequests(), 0u);
}

TEST_F(WhisperBackendTest, TheListingNamesTopLevelGgmlFilesInTheRepositoryOrder) {
  // Three of these are models. The others each break one condition: no ggml prefix, another
  // ending, a prefix that is not at the start, a subfolder, or nothing between prefix and ending.
  for (const char* path : {"README.md", "ggml-tiny.en.bin", "ggml-base-encoder.mlmodelc.zip", "for-tests-ggml-tiny.bin",
                           "ggml-large-v3-turbo.bin", "sub/ggml-hidden.bin", "ggml-.bin", "ggml-base.bin"})
    hub_.addFile(repo, path, "x");
  WhisperBackendLive whisper(config());
  // The order is that of the files added above, neither alphabetical nor by size.
  EXPECT_EQ(whisper.availableModels().value(), (std::vector<std::string>{"tiny.en", "large-v3-turbo", "base"}));

  // Through the service, the other families come first.
  TranscriptionClientLive service(std::make_shared<WhisperBackendLive>(config()), nullptr, nullptr);
  // The service is built without the two other backends, yet it still names their models ahead of
  // the Whisper ones.
  EXPECT_EQ(service.getAvailableModels().value(),
            (std::vector<std::string>{"parakeet-flash", "apple-speech", "parakeet-tdt-0.6b-v2-coreml",
                                      "parakeet-tdt-0.6b-v3-coreml", "tiny.en", "large-v3-turbo", "base"}));

  // From here on the hub answers the listing with an error status, which has to surface as a
  // failure and not as an empty list.
  hub_.overrideListing(repo, 503, "{}");
  auto failed = whisper.availableModels();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().domain, "ModelDownload");
  // The recommendation is computed from the same listing, so it fails with it.
  EXPECT_FALSE(whisper.recommendedModels());
}

TEST_F(WhisperBackendTest, PatternsPreferDownloadedModelsThenNamesWithoutTurbo) {
  // The turbo model is added first on purpose: choosing by listing order alone would pick it for
  // "large*".
  for (const char* name : {"large-v3-turbo", "large-v3", "large-v2", "medium.en", "medium"})
    hub_.addFile(repo, std::string("ggml-") + name + ".bin", "x");
  // With nothing downloaded, "large*" skips turbo and takes "large-v3", which is listed before
  // "large-v2". A downloaded "large-v2" beats it, and so does a downloaded turbo model.
  // "medium?en" shows that the question mark matches the dot.
  struct Case {
    std::string pattern;
    std::vector<std::string> downloaded;
    std::string resolved;
  } cases[] = {
      {"large*", {}, "large-v3"},
      {"large*", {"large-v2"}, "large-v2"},
      {"large*", {"large-v3-turbo"}, "large-v3-turbo"},
      {"*turbo*", {}, "large-v3-turbo"},
      {"medium?en", {}, "medium.en"},
      {"*small*", {}, "*small*"},
      {"medium", {}, "medium"},
  };
  for (const auto& c : cases) {
    // Clears the models of the case before, since a downloaded match takes precedence.
    fs::remove_all(root_ / "models");
    for (const auto& name : c.downloaded) placeModel(name);
    // A new backend for each case, because one that is reused would answer the repeated "large*"
    // from its kept resolution.
    WhisperBackendLive whisper(config());
    EXPECT_EQ(whisper.resolveWhisperModelName(c.pattern), c.resolved) << c.pattern;
  }

  // Without the repository a pattern stands for itself, and a plain name never needs it.
  WhisperBackendLive offline(config("http://127.0.0.1:" + std::to_string(portWithNoListener())));
  // Nothing listens on that port, so the listing fails and the pattern comes back unchanged.
  EXPECT_EQ(offline.resolveWhisperModelName("large*"), "large*");
  EXPECT_EQ(offline.resolveWhisperModelName("large-v3"), "large-v3");
}

// Follows the number of listing requests through one backend's life: 1 after the first use, still
// 1 after repeated use, 3 after two changes of pattern and 4 after a deletion.
TEST_F(WhisperBackendTest, APatternIsListedOnceUntilTheSelectionOrTheModelsChange) {
  hub_.addFile(repo, "ggml-base.bin", "base weights");
  hub_.addFile(repo, "ggml-base.en.bin", "x");
  placeModel("base.en");
  WhisperBackendLive whisper(config());
  const std::vector<float> samples(8000, 0.1f);

  // Both "base" and "base.en" match. "base.en" is the one on disk, so it is chosen and no download
  // is needed.
  ASSERT_TRUE(whisper.prepare("base*", {}, {}, loaded_));
  EXPECT_EQ(loaded_.currentModelName, "base.en");
  EXPECT_EQ(listingRequests(), 1u);
  // Live samples arrive often, so the pattern must be answered from the kept resolution. The text
  // also shows that the partial result is trimmed.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(whisper.transcribePartial(samples, "base*", "en", loaded_), "hello world");
  EXPECT_EQ(whisper.resolveWhisperModelName("base*"), "base.en");
  EXPECT_EQ(listingRequests(), 1u);

  // Another selection is resolved anew, and so is the first one after it.
  EXPECT_EQ(whisper.resolveWhisperModelName("*.en"), "base.en");
  // Only one pair is kept, so resolving "*.en" pushed out the answer for "base*", and this call
  // lists again.
  EXPECT_EQ(whisper.resolveWhisperModelName("base*"), "base.en");
  EXPECT_EQ(listingRequests(), 3u);

  // Deleting a model can change the answer.
  ASSERT_TRUE(whisper.deleteModel("base.en", loaded_));
  // With "base.en" deleted, neither match is on disk any more, and the choice falls to "base", the
  // first one listed.
  EXPECT_EQ(whisper.resolveWhisperModelName("base*"), "base");
  EXPECT_EQ(listingRequests(), 4u);

  // A failed listing is not kept: the pattern stands for itself until the repository answers.
  hub_.overrideListing(repo, 500, "{}");
  // A new backend is needed here: the first one still holds its answer for "base*" and would not
  // notice the failing hub.
  WhisperBackendLive fresh(config());
  EXPECT_EQ(fresh.resolveWhisperModelName("base*"), "base*");
  hub_.overrideListing(repo, 200, R"([{"type":"file","path":"ggml-base.bin","size":12}])");
  // Had the failed attempt been kept, this would still return "base*".
  EXPECT_EQ(fresh.resolveWhisperModelName("base*"), "base");
}

// A model on disk under a plain name needs no network at all, and the order of its reports is
// fixed.
TEST_F(WhisperBackendTest, PreparingAPresentModelReportsZeroFiftyFiftyHundredHundred) {
  placeModel("small.en");
  WhisperBackendLive whisper(config());
  Reports reports;
  ASSERT_TRUE(whisper.prepare("small.en", recordInto(reports), {}, loaded_));
  EXPECT_EQ(reports, (Reports{0, 50, 50, 100, 100}));
  EXPECT_EQ(loaded_.currentModelName, "small.en");
  // One load, from the folder with the replaced dot but with the file name that keeps it.
  EXPECT_EQ(loadedFiles_, (std::vector<fs::path>{modelFolder("small_en") / "ggml-small.en.bin"}));
  // Covers listings and downloads alike.
  EXPECT_EQ(hub_.requests().size(), 0u);

  // An empty name fails before any report.
  reports.clear();
  auto empty = whisper.prepare("", recordInto(reports), {}, loaded_);
  ASSERT_FALSE(empty);
  // The whole value is compared, as the message is meant for the user.
  EXPECT_EQ(empty.error(), (TranscriptionError{"TranscriptionClient", -3, "Cannot download model: Empty model name"}));
  EXPECT_TRUE(reports.empty());
}

TEST_F(WhisperBackendTest, DownloadingReportsHalfTheDownloadThenLoads) {
  const std::string weights(300'000, 'w');
  // 300,000 bytes in pieces of 10,000 make 30 pieces, enough for reports between start and end.
  hub_.addFile(repo, "ggml-tiny.en.bin", weights).chunkBytes = 10'000;
  auto cfg = config();
  // An interval of zero is set so that a fast local download still reports along the way.
  cfg.store.hub.progressInterval = std::chrono::milliseconds(0);
  WhisperBackendLive whisper(cfg);
  Reports reports;
  ASSERT_TRUE(whisper.prepare("tiny.en", recordInto(reports), {}, loaded_));

  // The shortest sequence accepted is 0, one download report, 50 when loading starts, and 100
  // twice.
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ((Reports{reports.end() - 3, reports.end()}), (Reports{50, 100, 100}));
  // Cuts off the opening 0 and the three closing reports, which leaves the download's own values.
  // The check above makes sure the range is not empty.
  const Reports download(reports.begin() + 1, reports.end() - 3);
  EXPECT_TRUE(std::is_sorted(download.begin(), download.end()));
  // The complete download is scaled to half, so it ends at 50 and not at 100.
  EXPECT_EQ(download.back(), 50);
  EXPECT_GT(download.size(), 2u) << "the download reports as it goes";

  EXPECT_TRUE(whisper.isModelDownloaded("tiny.en"));
  // Compares the stored bytes with the served ones, as a right size alone would not show mixed-up
  // pieces.
  EXPECT_EQ(readFile(modelFolder("tiny_en") / "ggml-tiny.en.bin"), weights);
  EXPECT_EQ(loaded_.currentModelName, "tiny.en");
}

// Goes through one model's failed and resumed download, then two other failures, and checks after
// each what is left on disk and in the loaded state.
TEST_F(WhisperBackendTest, AFailedDownloadRemovesTheModelFolderAndNeverLoads) {
  const std::string weights(200'000, 'w');
  // The connection breaks after 150,000 of 200,000 bytes, so there is a part worth resuming.
  hub_.addFile(repo, "ggml-base.bin", weights).breakAfterBytes = 150'000;
  WhisperBackendLive whisper(config());

  // An incomplete folder from before is removed first.
  writeFile(modelFolder("base") / "ggml-base.bin", "stale");
  // The file written above has no manifest, so the model counts as absent and the download runs.
  auto cut = whisper.prepare("base", {}, {}, loaded_);
  ASSERT_FALSE(cut);
  EXPECT_FALSE(fs::exists(modelFolder("base")));
  EXPECT_FALSE(whisper.isModelDownloaded("base"));
  // The failure is returned before the loader is called.
  EXPECT_TRUE(loadedFiles_.empty());
  EXPECT_EQ(loaded_.currentModelName, std::nullopt);

  // The next attempt resumes the part kept in the download folder.
  hub_.editFile(repo, "ggml-base.bin", [](auto& file) { file.breakAfterBytes = 0; });
  ASSERT_TRUE(whisper.prepare("base", {}, {}, loaded_));
  // Equal content shows that the kept part and the rest were joined at the right place.
  EXPECT_EQ(readFile(modelFolder("base") / "ggml-base.bin"), weights);
  // A range in the last request means that the rest was asked for and not the whole file again.
  EXPECT_FALSE(hub_.requests().back().range.empty());

  // A model the repository does not have, and a hub that refuses.
  auto missing = whisper.prepare("huge", {}, {}, loaded_);
  ASSERT_FALSE(missing);
  // The code for a model that the repository does not have, as opposed to a transfer that failed.
  EXPECT_EQ(missing.error().code, -8);
  hub_.addFile(repo, "ggml-small.bin", "x").status = 500;
  ASSERT_FALSE(whisper.prepare("small", {}, {}, loaded_));
  EXPECT_FALSE(fs::exists(modelFolder("small")));
  // Preparing replaces the loaded model only after a successful load. A transcription behaves
  // differently: it clears the old model first.
  EXPECT_EQ(loaded_.currentModelName, "base") << "a failed preparation keeps the loaded model";
}

// Stops a download from inside its own progress handler, as a user would who cancels midway.
TEST_F(WhisperBackendTest, ACancelledDownloadKeepsItsPartForLaterAndNothingInTheModelFolder) {
  // Pieces of 8,192 bytes split the million into more than a hundred, so the stop request comes
  // long before the end.
  hub_.addFile(repo, "ggml-medium.bin", std::string(1'000'000, 'm')).chunkBytes = 8'192;
  WhisperBackendLive whisper(config());
  std::stop_source stop;
  // Progress is halved and rounded down, so the first value above 0 appears at about 2 percent of
  // the download. Stopping there leaves some bytes on disk to keep.
  auto cancelled = whisper.prepare(
      "medium", [&](const TranscriptionProgress& p) { if (p.completedUnitCount > 0) stop.request_stop(); },
      stop.get_token(), loaded_);
  ASSERT_FALSE(cancelled);
  // A stopped download must be recognisable as a cancellation, so that callers do not show it as a
  // failure.
  EXPECT_TRUE(cancelled.error().isCancellation());
  EXPECT_FALSE(fs::exists(modelFolder("medium")));
  // The part lies in the downloads folder and not in the models folder, so it cannot be taken for
  // a model.
  EXPECT_GT(fs::file_size(root_ / "downloads" / "medium" / "ggml-medium.bin.partial"), 0u);
  EXPECT_TRUE(loadedFiles_.empty());
}

// Follows one model through loading, reuse, deletion and a new download, and compares the full and
// the partial text of the same segments on the way.
TEST_F(WhisperBackendTest, FullTextIsJoinedUntrimmedAndPartialTextTrimmed) {
  placeModel("base");
  WhisperBackendLive whisper(config());
  AudioFileContents clip;
  clip.sampleRate = 16000;
  clip.channels = 1;
  // 16,000 samples at 16,000 per second make one second of audio. The recogniser ignores the
  // values, but the recording still has to be readable.
  clip.samples.assign(16000, 0.1f);
  ASSERT_TRUE(writeWholeAudioFile(root_ / "clip.wav", clip));

  const std::vector<float> samples(6400, 0.1f);
  // The model is on disk, but a partial request does not load it.
  EXPECT_EQ(whisper.transcribePartial(samples, "base", "en", loaded_), std::nullopt) << "nothing loaded yet";
  Reports reports;
  // Transcribing loads the model by itself, so the reports are those of a preparation. The text
  // keeps its leading space and its line break.
  EXPECT_EQ(whisper.transcribe(root_ / "clip.wav", "base", DecodingOptions::forDictation("de"), recordInto(reports), {},
                               loaded_),
            " hello world \n");
  EXPECT_EQ(reports, (Reports{0, 50, 50, 100, 100}));
  EXPECT_EQ(lastEngine_->lastOptions.language, "de");
  EXPECT_FALSE(lastEngine_->lastOptions.withoutTimestamps);
  // The same segments as above, now without the outer white space.
  EXPECT_EQ(whisper.transcribePartial(samples, "base", "en", loaded_), "hello world");
  EXPECT_EQ(lastEngine_->lastOptions.language, "en");
  EXPECT_TRUE(lastEngine_->lastOptions.withoutTimestamps) << "the live preview's own options";
  // The loaded engine must not answer for a model that was not asked for.
  EXPECT_EQ(whisper.transcribePartial(samples, "small", "en", loaded_), std::nullopt) << "another model is loaded";

  // The loaded model is used as it is: no reports, no second load.
  reports.clear();
  // The name equals the current model, so the preparation is skipped, and with it the reports.
  ASSERT_TRUE(whisper.transcribe(root_ / "clip.wav", "base", DecodingOptions::forDictation("de"), recordInto(reports), {},
                                 loaded_));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(loadedFiles_.size(), 1u);

  // Deleting the loaded model unloads it; the next transcription downloads it again.
  ASSERT_TRUE(whisper.deleteModel("base", loaded_));
  EXPECT_EQ(loaded_.whisperEngine, nullptr);
  EXPECT_EQ(loaded_.currentModelName, std::nullopt);
  hub_.addFile(repo, "ggml-base.bin", "fresh weights");
  // Runs without a progress handler and without a language; both are optional.
  ASSERT_TRUE(whisper.transcribe(root_ / "clip.wav", "base", DecodingOptions::forDictation(std::nullopt), {}, {}, loaded_));
  EXPECT_EQ(hub_.fileRequestCount(), 1u);
  // The first load and the one after the new download.
  EXPECT_EQ(loadedFiles_.size(), 2u);
}

// Needs no fixture, because the recommendation is computed from a list and the machine's facts
// alone.
TEST(WhisperRecommendation, SmallerModelsOnSmallerMachines) {
  // File sizes are counted in decimal megabytes, while the memory below is in binary units.
  constexpr std::int64_t mb = 1'000'000;
  const std::vector<WhisperModelFile> listed{
      {"tiny", "ggml-tiny.bin", 78 * mb},           {"base", "ggml-base.bin", 148 * mb},
      {"small", "ggml-small.bin", 488 * mb},        {"medium", "ggml-medium.bin", 1533 * mb},
      {"large-v3", "ggml-large-v3.bin", 3095 * mb}, {"large-v3-turbo", "ggml-large-v3-turbo.bin", 1624 * mb},
      {"odd", "ggml-odd.bin", std::nullopt},
  };
  constexpr std::uint64_t gib = 1ull << 30;
  // The rows vary memory and cores separately. With 4 GiB the 1533 MB model is disabled, with 8
  // GiB only the 3095 MB one is. With 64 GiB but two cores nothing is disabled, yet the default
  // stays at "base". With 256 MiB only "odd" remains, as a model of unknown size is not disabled.
  struct Case {
    MachineFacts machine;
    std::string defaultModel;
    std::vector<std::string> disabled;
  } cases[] = {
      {{2 * gib, 2}, "base", {"medium", "large-v3", "large-v3-turbo"}},
      {{4 * gib, 4}, "base", {"medium", "large-v3", "large-v3-turbo"}},
      {{8 * gib, 4}, "small", {"large-v3"}},
      {{8 * gib, 16}, "small", {"large-v3"}},
      {{16 * gib, 8}, "large-v3-turbo", {}},
      {{64 * gib, 2}, "base", {}},
      {{256ull << 20, 1}, "odd", {"tiny", "base", "small", "medium", "large-v3", "large-v3-turbo"}},
  };
  for (const auto& c : cases) {
    ModelSupport support = recommendWhisperModels(listed, c.machine);
    EXPECT_EQ(support.defaultModel, c.defaultModel) << c.machine.memoryBytes << " " << c.machine.cores;
    EXPECT_EQ(support.disabled, c.disabled) << c.machine.memoryBytes << " " << c.machine.cores;
    // Together with the list of disabled models, this checks that no listed model gets lost
    // between the two groups.
    EXPECT_EQ(support.supported.size() + support.disabled.size(), listed.size());
  }
  // Nothing of the ladder fits: the first supported model; nothing listed: no default.
  EXPECT_EQ(recommendWhisperModels({{"large-v3", "", 3095 * mb}, {"tiny.en", "", 78 * mb}}, {1 * gib, 1}).defaultModel,
            "tiny.en");
  // An empty listing must give an empty answer rather than fail on a missing first model.
  EXPECT_EQ(recommendWhisperModels({}, {16 * gib, 8}), ModelSupport{});
}

// Runs the whole path with the real engine: pattern, listing, download, load, decoding of a
// recording and of live samples. The text cannot be predicted, so the checks are about success,
// progress and trimming.
TEST_F(WhisperBackendTest, TheTinyModelTranscribesAFileAndLiveSamplesThroughWhisperCpp) {
  const fs::path model = EngineTestModels::whisper();
  ASSERT_FALSE(model.empty());
  // The hub serves the test model's real bytes, so the engine loads the file that was downloaded.
  hub_.addFile(repo, "ggml-tiny.bin", readFile(model));
  auto cfg = config();
  // One decoding pass on two threads: random weights never end a text, so every fallback temperature
  // would decode the whole sample length again.
  cfg.loadEngine = [](const fs::path& file) {
    return TestRecognizers::load<WhisperRecognizer>(file, [](RecognitionOptions& options) {
      TestRecognizers::twoThreads(options);
      options.temperatureIncrement = 0;
    });
  };
  TranscriptionClientLive service(std::make_shared<WhisperBackendLive>(cfg), nullptr, nullptr);

  // Two seconds of real speech, as a recording and as live samples; what comes out is gibberish.
  const auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  auto audio = readAudioFile(speech.front().wav).value();
  // The cut below counts samples, and 32,000 of them are two seconds only at this rate.
  ASSERT_EQ(audio.sampleRate, 16000);
  // The minimum keeps a shorter recording as it is; resizing it to 32,000 would append silence.
  audio.samples.resize(std::min<std::size_t>(audio.samples.size(), 32000));
  audio.format = 0;
  ASSERT_TRUE(writeWholeAudioFile(root_ / "speech.wav", audio));
  Reports reports;
  // "tin?" matches "tiny", the only model listed, so the request also covers resolution through
  // the service.
  auto text = service.transcribe(root_ / "speech.wav", "tin?", DecodingOptions::forDictation("en"), recordInto(reports), {});
  ASSERT_TRUE(text) << text.error().message;
  // The resolved name becomes the current model, not the pattern.
  EXPECT_EQ(service.currentModelName(), "tiny");
  // The values between are left open, since they depend on how the download is split up.
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  EXPECT_TRUE(service.isModelDownloaded("tiny"));

  // The same pattern is found in the kept resolution, which the transcription above left behind.
  auto partial = service.transcribePartial(audio.samples, "tin?", "en");
  // A result must exist because the model is loaded, but it may be empty when the engine finds no
  // text.
  ASSERT_TRUE(partial.has_value());
  // Reading the first or last character of an empty string is undefined, hence the guard.
  if (!partial->empty()) {
    // The cast matters for bytes above 127, as in UTF-8 text: std::isspace is undefined for
    // negative values.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(partial->front())));
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(partial->back())));
  }
}

}  // namespace
}  // namespace WhisperBackendLiveTest
