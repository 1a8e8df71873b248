// The Parakeet side of the transcription service: model presence and downloads against a fake hub on
// 127.0.0.1, load progress, batch transcription through the real Parakeet engine on a tiny random-weight
// model, and the Flash session's feeding rules and final passes with fake recognisers.
#include "Murla/Clients/Transcription/Parakeet/ParakeetClient.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "Murla/Platform/SpeechEngines/ParakeetRecognizer.h"
#include "Murla/Platform/SpeechEngines/SpeechAudio.h"
#include "TestSupport/EngineTestModels.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/TestRecognizers.h"

namespace fs = std::filesystem;

namespace {

const std::string v2 = "parakeet-tdt-0.6b-v2-coreml";
const std::string v3 = "parakeet-tdt-0.6b-v3-coreml";
const std::string repository{ParakeetClient::defaultRepository};
const std::string v2Name = "parakeet-tdt-0.6b-v2-q8_0";
const std::string v2File = "ggml-" + v2Name + ".bin";

// The default sources without their pinned digests, so that test content can stand in for a real file.
ParakeetClient::VariantSource unpinnedSource(ParakeetModel model) {
  auto source = ParakeetClient::defaultSource(model);
  for (auto& candidate : source.candidates) candidate.sha256.reset();
  return source;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The repository's listing as the hub gives it: small files kept in git, the model files in LFS with
// their SHA-256 and size. `published` names the model files it holds.
std::string publishedListing(const std::vector<std::string>& published) {
  struct ModelFile {
    std::string path;
    std::int64_t size;
    std::string sha256;
  };
  const std::vector<ModelFile> known = {
      {"ggml-parakeet-tdt-0.6b-v2-q8_0.bin", 631'000'000, std::string(64, 'a')},
      {"ggml-parakeet-tdt-0.6b-v3-f16.bin", 1'338'000'000, "833bffc9513b2cae867ee9e51633cfd11e4d51aaa5597c8ac02159385a2b426f"},
      {"ggml-parakeet-tdt-0.6b-v3-q4_k.bin", 400'000'000, std::string(64, 'b')},
      {"ggml-parakeet-tdt-0.6b-v3-q8_0.bin", 668'757'119, "4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e"},
  };
  nlohmann::json listing = nlohmann::json::array();
  listing.push_back({{"type", "file"}, {"oid", std::string(40, '1')}, {"size", 1519}, {"path", ".gitattributes"}});
  listing.push_back({{"type", "file"}, {"oid", std::string(40, '2')}, {"size", 2100}, {"path", "README.md"}});
  for (const auto& file : known) {
    if (std::find(published.begin(), published.end(), file.path) == published.end()) continue;
    listing.push_back({{"type", "file"},
                       {"oid", std::string(40, '3')},
                       {"size", file.size},
                       {"lfs", {{"oid", file.sha256}, {"size", file.size}, {"pointerSize", 135}}},
                       {"path", file.path}});
  }
  return listing.dump();
}

// A copy of a model's bytes whose header field `index` (after the magic) holds `value`.
std::string withHeaderField(std::string model, int index, std::int32_t value) {
  std::memcpy(model.data() + 4 + 4 * index, &value, sizeof value);
  return model;
}

// A recogniser that answers one fixed text and counts the samples it was given.
class CountingRecognizer : public SpeechRecognizer {
 public:
  explicit CountingRecognizer(std::string text = " words") : text_(std::move(text)) {}
  std::expected<Recognition, SpeechEngineError> transcribe(std::span<const float> samples, const RecognitionOptions&,
                                                           std::stop_token) override {
    std::lock_guard lock(mutex_);
    calls.push_back(samples.size());
    Recognition recognition;
    recognition.segments.push_back({text_, 0, 0});
    return recognition;
  }
  std::string_view engineName() const override { return "counting"; }
  std::vector<std::size_t> calls;

 private:
  std::mutex mutex_;
  std::string text_;
};

// A streaming recogniser that logs what it is asked; its texts describe the samples seen since the reset,
// so a feed landing inside a final pass would change the final text.
class FakeFlash : public FlashStreamingRecognizer {
 public:
  void reset() override {
    std::lock_guard lock(mutex_);
    events.push_back("reset");
    sinceReset_ = 0;
  }
  void setPartialHandler(PartialHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::expected<std::string, SpeechEngineError> process(std::span<const float> samples, std::stop_token) override {
    PartialHandler handler;
    {
      std::lock_guard lock(mutex_);
      events.push_back("process " + std::to_string(samples.size()));
      sinceReset_ += samples.size();
      handler = handler_;
    }
    std::this_thread::yield();
    if (handler && partial) handler(*partial);
    return " seen";
  }
  std::expected<std::string, SpeechEngineError> finish(std::stop_token) override {
    std::lock_guard lock(mutex_);
    events.push_back("finish");
    return " " + std::to_string(sinceReset_) + " ";
  }
  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return events;
  }
  std::optional<std::string> partial;
  std::vector<std::string> events;

 private:
  std::mutex mutex_;
  PartialHandler handler_;
  std::size_t sinceReset_ = 0;
};

using Reports = std::vector<std::int64_t>;
ParakeetBackend::ProgressHandler recordInto(Reports& reports) {
  return [&reports](const TranscriptionProgress& p) { reports.push_back(p.completedUnitCount); };
}

class ParakeetClientTest : public ::testing::Test {
 protected:
  ParakeetClientTest() {
    std::string pattern = (fs::temp_directory_path() / "murla-parakeet-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~ParakeetClientTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Engines faked unless `realEngine`; the model store under the test's folder, fetched from the fake hub.
  ParakeetClient::Config config(bool realEngine = false) {
    ParakeetClient::Config config;
    config.store.hub.endpoint = hub_.endpoint();
    config.store.hub.idleTimeout = std::chrono::seconds(20);
    config.store.hub.progressInterval = std::chrono::milliseconds(0);
    config.store.modelsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root_ / "models"; };
    config.store.downloadsFolder = [this]() -> std::expected<fs::path, std::error_code> { return root_ / "downloads"; };
    config.source = unpinnedSource;
    config.searchEnvironment = [this] {
      ParakeetModelFolders::SearchEnvironment environment;
      environment.home = root_ / "home";
      return environment;
    };
    if (!realEngine)
      config.loadEngine = [this](const fs::path& file) -> std::expected<std::shared_ptr<SpeechRecognizer>, SpeechEngineError> {
        loads_.push_back(file);
        return std::make_shared<CountingRecognizer>();
      };
    config.makeFlash = [this](std::shared_ptr<SpeechRecognizer>) { return flash_; };
    return config;
  }

  void serveModel(std::string content = std::string(100'000, 'p')) { hub_.addFile(repository, v2File, std::move(content)); }

  fs::path root_;
  FakeHuggingFaceHub hub_;
  std::vector<fs::path> loads_;
  std::shared_ptr<FakeFlash> flash_ = std::make_shared<FakeFlash>();
};

}  // namespace

TEST_F(ParakeetClientTest, TinyModelLoadsWithProgressAndTranscribesFilesAndLiveSamples) {
  const fs::path model = EngineTestModels::parakeet();
  ASSERT_FALSE(model.empty());
  // Served under the published name of the multilingual model's 8-bit file.
  hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", readFile(model));
  auto cfg = config(true);
  cfg.store.hub.idleTimeout = std::chrono::seconds(60);
  cfg.loadEngine = [](const fs::path& file) {
    return TestRecognizers::load<ParakeetRecognizer>(file, TestRecognizers::twoThreads);
  };
  ParakeetClient client(cfg);
  EXPECT_FALSE(client.isParakeetModelAvailable(v3));

  Reports reports;
  ASSERT_TRUE(client.ensureParakeetLoaded(v3, recordInto(reports), {}).has_value());
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front(), 1);
  EXPECT_EQ(reports.back(), 100);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports[reports.size() - 2], 95);  // the whole file downloaded
  EXPECT_TRUE(client.isParakeetModelAvailable(v3));

  Reports again;
  ASSERT_TRUE(client.ensureParakeetLoaded(v3, recordInto(again), {}).has_value());
  EXPECT_TRUE(again.empty());

  // Two seconds of real speech (random weights make longer audio slow to decode).
  const auto speech = EngineTestModels::englishSpeech();
  ASSERT_FALSE(speech.empty());
  auto samples = SpeechAudio::loadSamples(speech.front().wav);
  ASSERT_TRUE(samples.has_value());
  ASSERT_GE(samples->size(), 32000u);
  samples->resize(32000);
  const fs::path clip = root_ / "clip.wav";
  AudioFileContents contents;
  contents.samples = *samples;
  contents.sampleRate = 16000;
  contents.channels = 1;
  ASSERT_TRUE(writeWholeAudioFile(clip, contents).has_value());

  EXPECT_TRUE(client.transcribeWithParakeet(clip, {}).has_value());
  EXPECT_FALSE(client.transcribeSamples(std::span<const float>(*samples).first(15999)));
  EXPECT_TRUE(client.transcribeSamples(*samples).has_value());

  // Through our service: the recording, after the service's own load.
  auto service = std::make_shared<TranscriptionClientLive>(nullptr, std::make_shared<ParakeetClient>(cfg), nullptr);
  auto text = service->transcribe(clip, v3, DecodingOptions{}, {}, {});
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message);
  EXPECT_FALSE(service->isModelDownloaded(v2));
}

TEST_F(ParakeetClientTest, PresentModelLoadsWithOneAndHundredAndUnknownOrUnloadedVariantsFail) {
  serveModel();
  ParakeetClient client(config());
  auto unsupported = client.ensureParakeetLoaded("Parakeet-TDT-0.6b-v2-coreml", {}, {});
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error(), (TranscriptionError{"Parakeet", -4, "Unsupported Parakeet variant: Parakeet-TDT-0.6b-v2-coreml"}));
  EXPECT_FALSE(client.isParakeetModelAvailable("parakeet-flash"));
  auto early = client.transcribeWithParakeet(root_ / "a.wav", {});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), (TranscriptionError{"Parakeet", -1, "Parakeet not initialized"}));
  EXPECT_FALSE(client.transcribeSamples(std::vector<float>(32000)));

  ASSERT_TRUE(client.store(ParakeetModel::englishV2).downloadIfNeeded(v2Name, {}, {}));
  Reports reports;
  ASSERT_TRUE(client.ensureParakeetLoaded(v2, recordInto(reports), {}));
  EXPECT_EQ(reports, (Reports{1, 100}));
  EXPECT_EQ(loads_.size(), 1u);

  // Deleting unloads: the next transcription fails until a load, which fetches the model again.
  client.deleteCaches(v2);
  EXPECT_FALSE(client.isParakeetModelAvailable(v2));
  EXPECT_FALSE(client.transcribeWithParakeet(root_ / "a.wav", {}));
}

TEST_F(ParakeetClientTest, ModelIsPresentOnlyWhenItsFileIsComplete) {
  serveModel();
  ParakeetClient client(config());
  const auto& store = client.store(ParakeetModel::englishV2);
  ASSERT_TRUE(store.downloadIfNeeded(v2Name, {}, {}));
  ASSERT_TRUE(client.isParakeetModelAvailable(v2));
  const fs::path file = *store.modelFile(v2Name);

  fs::resize_file(file, 99'999);  // cut short
  EXPECT_FALSE(client.isParakeetModelAvailable(v2));
  EXPECT_FALSE(client.isFlashAvailable());
  fs::resize_file(file, 100'000);
  EXPECT_TRUE(client.isParakeetModelAvailable(v2));
  fs::remove(file.parent_path() / WhisperModelStore::manifestName);  // a file alone proves nothing
  EXPECT_FALSE(client.isParakeetModelAvailable(v2));
}

TEST_F(ParakeetClientTest, DownloadFailuresAreErrorsAndAnInterruptedDownloadResumes) {
  ParakeetClient client(config());
  // Nothing served: the repository answers 404.
  auto missing = client.ensureParakeetLoaded(v2, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().domain, "ModelDownload");
  EXPECT_NE(missing.error().message.find("404"), std::string::npos) << missing.error().message;
  EXPECT_FALSE(client.isParakeetModelAvailable(v2));

  serveModel(std::string(300'000, 'p'));
  hub_.editFile(repository, v2File, [](auto& f) { f.breakAfterBytes = 200'000; });
  Reports reports;
  auto broken = client.ensureParakeetLoaded(v2, recordInto(reports), {});
  ASSERT_FALSE(broken);
  EXPECT_FALSE(client.isParakeetModelAvailable(v2));
  EXPECT_FALSE(client.isFlashAvailable());
  EXPECT_TRUE(loads_.empty());
  EXPECT_NE(reports.back(), 100);

  // The next load asks only for the rest and the model is then present and loaded.
  hub_.editFile(repository, v2File, [](auto& f) { f.breakAfterBytes = 0; });
  reports.clear();
  ASSERT_TRUE(client.ensureParakeetLoaded(v2, recordInto(reports), {}));
  const auto requests = hub_.requests();
  EXPECT_TRUE(requests.back().range.starts_with("bytes=")) << requests.back().range;
  EXPECT_EQ(reports.front(), 1);
  EXPECT_GE(reports[1], 5 + 90 * 100 / 300);  // resumed past the first 100,000 bytes
  EXPECT_EQ(reports.back(), 100);
  EXPECT_TRUE(client.isParakeetModelAvailable(v2));
}

TEST_F(ParakeetClientTest, FlashFeedsOnlyNewSamplesAndAnswersTheStoredPartial) {
  serveModel();
  ParakeetClient client(config());
  EXPECT_FALSE(client.feedParakeetFlash(std::vector<float>(16000)));  // never loads
  EXPECT_FALSE(client.finalFromSamples(std::vector<float>(16000)));
  EXPECT_TRUE(loads_.empty());
  auto notLoaded = client.finishParakeetFlash(root_ / "a.wav", {});
  ASSERT_FALSE(notLoaded);
  EXPECT_EQ(notLoaded.error(), (TranscriptionError{"ParakeetFlash", -1, "Parakeet Flash not loaded"}));

  client.startFlashSession();  // loads on demand
  ASSERT_TRUE(client.isFlashAvailable());
  ASSERT_EQ(loads_.size(), 1u);
  std::vector<float> live(24000, 0.1f);
  EXPECT_FALSE(client.feedParakeetFlash(std::span<const float>(live).first(16000)));  // nothing reported yet
  flash_->partial = " ";
  EXPECT_EQ(client.feedParakeetFlash(std::span<const float>(live).first(16000)), std::nullopt);  // nothing new
  EXPECT_EQ(client.feedParakeetFlash(live), " ");
  EXPECT_EQ(client.feedParakeetFlash(std::span<const float>(live).first(100)), " ");  // shorter: nothing handed over
  EXPECT_EQ(flash_->log(), (std::vector<std::string>{"reset", "process 16000", "process 8000"}));

  // A new session starts from the beginning of the array and forgets the old partial.
  flash_->partial.reset();
  client.startFlashSession();
  EXPECT_EQ(client.feedParakeetFlash(live), std::nullopt);
  EXPECT_EQ(flash_->log().back(), "process 24000");
  EXPECT_EQ(loads_.size(), 1u);
}

TEST_F(ParakeetClientTest, FlashFinalPassesStartFreshAndRacingFeedsCannotEnterThem) {
  serveModel();
  ParakeetClient client(config());
  ASSERT_TRUE(client.loadParakeetFlash({}, {}));
  Reports none;
  ASSERT_TRUE(client.loadParakeetFlash(recordInto(none), {}));
  EXPECT_TRUE(none.empty());

  EXPECT_FALSE(client.finalFromSamples(std::vector<float>(7999)));
  EXPECT_TRUE(flash_->log().empty());
  EXPECT_EQ(client.finalFromSamples(std::vector<float>(8000)), "seen 8000");
  EXPECT_EQ(flash_->log(), (std::vector<std::string>{"reset", "process 8000", "finish"}));

  // Feeds on another thread keep growing the live array while final passes run: every final text is the
  // fresh pass's own.
  client.startFlashSession();
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::vector<float> live;
    while (!done) {
      live.resize(live.size() + 160, 0.0f);
      client.feedParakeetFlash(live);
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_EQ(client.finalFromSamples(std::vector<float>(9000)), "seen 9000");
  done = true;
  feeder.join();

  const fs::path empty = root_ / "empty.wav";
  {
    std::ofstream out(empty, std::ios::binary);  // a WAV header with no frames
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                                      0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  auto noFrames = client.finishParakeetFlash(empty, {});
  ASSERT_FALSE(noFrames);
  EXPECT_EQ(noFrames.error(), (TranscriptionError{"ParakeetFlash", -2, "Failed to read audio buffer"}));
}

TEST(ChunkedFlashRecognizerTest, DecodesEachSampleOnceByWindowAndEndOfUtterance) {
  auto engine = std::make_shared<CountingRecognizer>(" word ");
  ChunkedFlashRecognizer flash(engine);
  std::vector<std::string> partials;
  flash.setPartialHandler([&](const std::string& text) { partials.push_back(text); });

  const std::vector<float> speech(1600, 0.2f), quiet(1600, 0.0f);
  // 10 s of speech fed in 100 ms steps: two whole 4 s windows decoded, 2 s pending.
  std::string produced;
  for (int i = 0; i < 100; ++i) produced += flash.process(speech).value();
  EXPECT_EQ(engine->calls, (std::vector<std::size_t>{64000, 64000}));
  EXPECT_EQ(produced, " word word");
  EXPECT_EQ(partials, (std::vector<std::string>{"word", "word word"}));

  // 1,280 ms of quiet blocks after speech end the utterance: the pending speech and the quiet are decoded.
  for (int i = 0; i < 13; ++i) (void)flash.process(quiet);
  EXPECT_EQ(engine->calls.size(), 2u);
  (void)flash.process(quiet);
  ASSERT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(engine->calls[2], 32000u + 1280u + 20480u);  // speech, the block it ends in, eight quiet blocks
  EXPECT_EQ(partials.back(), "word word word");

  // Quiet alone is dropped, never decoded; finish decodes only speech that is pending.
  for (int i = 0; i < 40; ++i) (void)flash.process(quiet);
  EXPECT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(flash.finish().value(), "");
  (void)flash.process(speech);
  EXPECT_EQ(flash.finish().value(), " word");
  EXPECT_EQ(engine->calls.size(), 4u);

  flash.reset();
  partials.clear();
  EXPECT_EQ(flash.process(std::vector<float>(70000, 0.2f)).value(), " word");  // one array, window by window
  EXPECT_EQ(partials, (std::vector<std::string>{"word"}));
  EXPECT_EQ(engine->calls.back(), 64000u);
}

TEST_F(ParakeetClientTest, VariantsResolveToTheFirstFileTheRepositoryPublishes) {
  const std::string v2q8 = "ggml-parakeet-tdt-0.6b-v2-q8_0.bin", v3q8 = "ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
                    v3f16 = "ggml-parakeet-tdt-0.6b-v3-f16.bin", v3q4 = "ggml-parakeet-tdt-0.6b-v3-q4_k.bin";
  const std::string notPublished = "parakeet-tdt-0.6b-v2 is not published in ggml-org/parakeet-GGUF";
  struct Case {
    const char* name;
    std::vector<std::string> published;
    std::string v3, v2;  // the name each resolves to, or the error's message
  };
  for (const Case& c : std::vector<Case>{
           {"all three", {v2q8, v3f16, v3q8}, "parakeet-tdt-0.6b-v3-q8_0", "parakeet-tdt-0.6b-v2-q8_0"},
           {"8-bit v3 missing", {v2q8, v3f16}, "parakeet-tdt-0.6b-v3-f16", "parakeet-tdt-0.6b-v2-q8_0"},
           {"only another v3 conversion", {v3q4}, "parakeet-tdt-0.6b-v3-q4_k", notPublished},
           {"v2 missing", {v3f16, v3q8}, "parakeet-tdt-0.6b-v3-q8_0", notPublished},
       }) {
    SCOPED_TRACE(c.name);
    hub_.overrideListing(repository, 200, publishedListing(c.published));
    ParakeetClient client(config());
    const auto answer = [](const std::expected<std::string, TranscriptionError>& r) { return r ? *r : r.error().message; };
    EXPECT_EQ(answer(client.resolveModelName(ParakeetModel::multilingualV3)), c.v3);
    EXPECT_EQ(answer(client.resolveModelName(ParakeetModel::englishV2)), c.v2);
    if (c.v2 == notPublished) {
      auto load = client.ensureParakeetLoaded(v2, {}, {});
      ASSERT_FALSE(load);
      EXPECT_EQ(load.error(), (TranscriptionError{"ModelDownload", -8, notPublished}));
    }
  }
  EXPECT_EQ(hub_.fileRequestCount(), 0u);
}

TEST_F(ParakeetClientTest, APresentFileNeedsNoListingAndAResolvedNameIsKeptForItsVariant) {
  hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-f16.bin", std::string(50'000, 'f'));
  hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", std::string(40'000, 'q'));
  ParakeetClient client(config());
  ASSERT_TRUE(client.store(ParakeetModel::multilingualV3).downloadIfNeeded("parakeet-tdt-0.6b-v3-f16", {}, {}));
  EXPECT_EQ(client.resolveModelName(ParakeetModel::englishV2).error().message,
            "parakeet-tdt-0.6b-v2 is not published in ggml-org/parakeet-GGUF");
  EXPECT_EQ(client.resolveModelName(ParakeetModel::multilingualV3), "parakeet-tdt-0.6b-v3-f16") << "present wins";

  // Offline: the present file still loads, and the 8-bit file is never fetched in its place.
  hub_.overrideListing(repository, 500, "{}");
  const size_t requests = hub_.requests().size();
  EXPECT_TRUE(client.isParakeetModelAvailable(v3));
  ASSERT_TRUE(client.ensureParakeetLoaded(v3, {}, {}));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_.back().filename(), "ggml-parakeet-tdt-0.6b-v3-f16.bin");
  EXPECT_EQ(hub_.requests().size(), requests);

  // Deleted: nothing present, and with the repository unreachable the listing's failure is the answer.
  client.deleteCaches(v3);
  EXPECT_FALSE(client.isParakeetModelAvailable(v3));
  auto offline = client.resolveModelName(ParakeetModel::multilingualV3);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().message, "HuggingFace returned HTTP 500");
}

// The name a variant resolved to is dropped from the repository after it was resolved: the failure names
// Parakeet, and the next attempt resolves again and loads the file the repository still has.
TEST_F(ParakeetClientTest, AResolvedNameTheRepositoryDroppedFailsAsParakeetAndIsResolvedAgain) {
  hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-f16.bin", std::string(50'000, 'f'));
  hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", std::string(40'000, 'q'));
  ParakeetClient client(config());
  ASSERT_EQ(client.resolveModelName(ParakeetModel::multilingualV3), "parakeet-tdt-0.6b-v3-q8_0");
  hub_.removeFile(repository, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin");

  auto stale = client.ensureParakeetLoaded(v3, {}, {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), (TranscriptionError{"ModelDownload", -8,
                                               "No Parakeet model named parakeet-tdt-0.6b-v3-q8_0 in ggml-org/parakeet-GGUF"}));
  EXPECT_TRUE(loads_.empty());

  ASSERT_TRUE(client.ensureParakeetLoaded(v3, {}, {}));
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_.back().filename(), "ggml-parakeet-tdt-0.6b-v3-f16.bin");
}

TEST_F(ParakeetClientTest, APinnedDigestRefusesAnyOtherFileUnderThePublishedName) {
  auto pinned = config();
  pinned.source = ParakeetClient::defaultSource;
  for (bool listedWithDigest : {true, false}) {
    SCOPED_TRACE(listedWithDigest ? "the listing's digest differs" : "the listing gives no digest");
    hub_.addFile(repository, "ggml-parakeet-tdt-0.6b-v3-q8_0.bin", std::string(60'000, 'x')).lfs = listedWithDigest;
    ParakeetClient client(pinned);
    const size_t fileRequests = hub_.fileRequestCount();
    auto load = client.ensureParakeetLoaded(v3, {}, {});
    ASSERT_FALSE(load);
    EXPECT_EQ(load.error().domain, "ModelDownload");
    EXPECT_EQ(load.error().code, -9);
    EXPECT_NE(load.error().message.find("checksum mismatch"), std::string::npos) << load.error().message;
    EXPECT_EQ(hub_.fileRequestCount() - fileRequests, listedWithDigest ? 0u : 1u);
    EXPECT_FALSE(client.isParakeetModelAvailable(v3));
    EXPECT_TRUE(loads_.empty());
  }
}

// A file converted for a later engine version: its header's weight type carries a later quantisation
// version. The engine would abort the process on it; the load fails naming the file, which stays.
TEST_F(ParakeetClientTest, AModelOfALaterEngineVersionFailsByNameAndIsKept) {
  const fs::path model = EngineTestModels::parakeet();
  ASSERT_FALSE(model.empty());
  serveModel(withHeaderField(readFile(model), 6, 3 * 1000 + 7));
  auto cfg = config(true);
  cfg.loadEngine = [](const fs::path& file) {
    return TestRecognizers::load<ParakeetRecognizer>(file, TestRecognizers::twoThreads);
  };
  auto service = std::make_shared<TranscriptionClientLive>(nullptr, std::make_shared<ParakeetClient>(cfg), nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto prepared = service->downloadModel(v2, {}, {});
    ASSERT_FALSE(prepared);
    EXPECT_NE(prepared.error().message.find(v2File), std::string::npos) << prepared.error().message;
    EXPECT_NE(prepared.error().message.find("later engine version"), std::string::npos) << prepared.error().message;
    EXPECT_TRUE(service->isModelDownloaded(v2)) << "the file is kept";
  }
  EXPECT_EQ(hub_.fileRequestCount(), 1u);
}
