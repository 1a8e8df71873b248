// Routing of the transcription service with faked engines: which identifier reaches which recogniser,
// the partial-text minimums, model preparation and deletion, the model list, and the padded clips of
// Parakeet requests.
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Murla/Platform/AudioFile/AudioFileReader.h"
#include "Murla/Platform/AudioFile/WholeAudioFile.h"
#include "MurlaCore/Storage/PrivateTempDirectory.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace TranscriptionClientLiveTest {
namespace {

// These must match the raw values of the Parakeet models exactly, or routeOf would send them to
// the Whisper fake and the expected calls below would differ.
const std::string v2 = "parakeet-tdt-0.6b-v2-coreml";
const std::string v3 = "parakeet-tdt-0.6b-v3-coreml";

// Every call of every fake, in order, as "<engine>.<operation>[:<argument>]".
struct CallLog {
  // Guards calls, so fakes may record from any thread while a test reads.
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Hands over the recorded calls and empties the log in one locked step. Each expectation
  // therefore covers just the calls since the previous take, and a forgotten take would leak calls
  // into the next comparison.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
};

// Records each call with the identifier it received, so a test can check that the service passes
// the name on unchanged, patterns and odd letter case included.
class FakeWhisper : public WhisperBackend {
 public:
  explicit FakeWhisper(CallLog& log) : log_(log) {}
  std::expected<std::string, TranscriptionError> transcribe(const fs::path&, const std::string& identifier,
                                                            const DecodingOptions&, const ProgressHandler&,
                                                            std::stop_token, LoadedModels&) override {
    log_.add("whisper.transcribe:" + identifier);
    return "whisper text";
  }
  std::optional<std::string> transcribePartial(std::span<const float>, const std::string& identifier,
                                               const std::optional<std::string>&, LoadedModels&) override {
    log_.add("whisper.partial:" + identifier);
    return "whisper partial";
  }
  std::expected<void, TranscriptionError> prepare(const std::string& identifier, const ProgressHandler&,
                                                  std::stop_token, LoadedModels& loaded) override {
    log_.add("whisper.prepare:" + identifier);
    // Does what the service expects of a Whisper backend: it records the prepared model itself,
    // under the lock. The service calls prepare without holding that lock.
    std::lock_guard lock(loaded.mutex);
    loaded.currentModelName = identifier;
    return {};
  }
  // Leaves the loaded record alone, since the service hands the whole deletion to the backend on
  // this route and does no clearing of its own.
  std::expected<void, TranscriptionError> deleteModel(const std::string& identifier, LoadedModels&) override {
    log_.add("whisper.delete:" + identifier);
    return {};
  }
  bool isModelDownloaded(const std::string& identifier) override {
    log_.add("whisper.present:" + identifier);
    return false;
  }
  std::expected<std::vector<std::string>, TranscriptionError> availableModels() override {
    log_.add("whisper.list");
    // Tested before the list is returned, so a set listFails wins over whatever listed holds.
    if (listFails) return std::unexpected(TranscriptionError{"Network", -1009, "offline"});
    return listed;
  }
  std::expected<ModelSupport, TranscriptionError> recommendedModels() override {
    log_.add("whisper.recommend");
    return ModelSupport{"base", {"base", "small"}, {"large"}};
  }
  std::vector<std::string> listed;
  bool listFails = false;

 private:
  CallLog& log_;
};

// Plays both Parakeet families. Calls for the streaming model are logged with the prefix "flash"
// and those for TDT with "parakeet", which lets the tests tell the two routes apart although one
// object serves both.
class FakeParakeet : public ParakeetBackend {
 public:
  explicit FakeParakeet(CallLog& log) : log_(log) {}
  bool isParakeetModelAvailable(const std::string& identifier) override {
    log_.add("parakeet.available:" + identifier);
    return true;
  }
  std::expected<void, TranscriptionError> ensureParakeetLoaded(const std::string& identifier, const ProgressHandler&,
                                                              std::stop_token) override {
    log_.add("parakeet.ensureLoaded:" + identifier);
    // The call is logged before the failure, so a failed load still leaves an entry that the test
    // has to take or discard.
    if (loadFails) return std::unexpected(TranscriptionError{"Parakeet", -4, "Unsupported Parakeet variant: " + identifier});
    return {};
  }
  std::expected<std::string, TranscriptionError> transcribeWithParakeet(const fs::path& file, std::stop_token) override {
    log_.add("parakeet.transcribe");
    transcribedFile = file;
    // The frames must be counted during the call: the service removes a padded copy as soon as the
    // request ends, and the test could no longer open it. value() throws if the file cannot be
    // read, which fails the test.
    transcribedFrames = readAudioFile(file).value().frameCount();
    if (transcribeFails) return std::unexpected(TranscriptionError{"Parakeet", -1, "Parakeet not initialized"});
    // The surrounding spaces are deliberate data: the routing test expects them back, which shows
    // that the service does not trim engine text.
    return " tdt text ";
  }
  std::optional<std::string> transcribeSamples(std::span<const float>) override {
    log_.add("parakeet.samples");
    return "tdt partial";
  }
  bool isFlashAvailable() override {
    log_.add("flash.available");
    return false;
  }
  std::expected<void, TranscriptionError> loadParakeetFlash(const ProgressHandler&, std::stop_token) override {
    log_.add("flash.load");
    return {};
  }
  std::expected<std::string, TranscriptionError> finishParakeetFlash(const fs::path&, std::stop_token) override {
    log_.add("flash.finish");
    return "flash text";
  }
  void startFlashSession() override { log_.add("flash.start"); }
  std::optional<std::string> feedParakeetFlash(std::span<const float>) override {
    log_.add("flash.feed");
    return "flash feed";
  }
  std::optional<std::string> finalFromSamples(std::span<const float>) override {
    log_.add("flash.final");
    return "flash partial";
  }
  void deleteCaches(const std::string& identifier) override { log_.add("parakeet.deleteCaches:" + identifier); }

  bool loadFails = false;
  bool transcribeFails = false;
  fs::path transcribedFile;
  std::size_t transcribedFrames = 0;

 private:
  CallLog& log_;
};

class FakeBuiltIn : public BuiltInRecognizerPath {
 public:
  explicit FakeBuiltIn(CallLog& log) : log_(log) {}
  std::expected<std::string, TranscriptionError> transcribe(const fs::path&, const std::optional<std::string>& language,
                                                            std::stop_token) override {
    // A missing language is logged as "auto", so the entry shows whether the language from the
    // decoding options arrived.
    log_.add("builtIn.transcribe:" + language.value_or("auto"));
    return "built-in text";
  }
  std::optional<std::string> transcribePartial(std::span<const float>, const std::optional<std::string>&,
                                               std::stop_token) override {
    log_.add("builtIn.partial");
    return "built-in partial";
  }
  bool isAvailable() override {
    log_.add("builtIn.available");
    return true;
  }

 private:
  CallLog& log_;
};

// Builds a service on three fakes that share one log, so the order of calls across engines can be
// compared as a single list. The test keeps its own pointers to the Whisper and Parakeet fakes to
// change their behaviour midway.
class RoutingTest : public ::testing::Test {
 protected:
  RoutingTest()
      : whisper_(std::make_shared<FakeWhisper>(log_)),
        parakeet_(std::make_shared<FakeParakeet>(log_)),
        service_(whisper_, parakeet_, std::make_shared<FakeBuiltIn>(log_)) {}

  // Writes a mono 16 kHz file of constant samples. The frame count is seconds × 16,000, cut to a
  // whole number: 1.0 gives 16,000 and 1.5 gives 24,000.
  fs::path recording(const std::string& name, double seconds) {
    AudioFileContents contents;
    contents.sampleRate = 16000;
    contents.channels = 1;
    contents.samples.assign(static_cast<std::size_t>(seconds * 16000), 0.25f);
    fs::path path = folder_ / name;
    EXPECT_TRUE(writeWholeAudioFile(path, contents));
    return path;
  }

  // Declared first because the fakes keep references to it: members are built in this order and
  // destroyed in reverse, so the log outlives each fake.
  CallLog log_;
  std::shared_ptr<FakeWhisper> whisper_;
  std::shared_ptr<FakeParakeet> parakeet_;
  TranscriptionClientLive service_;
  TemporaryFolder folder_{"murla-routing"};
};

// The table covers the exact identifiers, a Whisper name, a pattern, three names that differ from
// a known one only in letter case, and the empty name. The last six must all reach Whisper.
TEST_F(RoutingTest, EachIdentifierReachesItsRecogniser) {
  // Two seconds is above the 1.5 s minimum, so the TDT cases run on the file itself without
  // padding.
  const fs::path file = recording("clip.wav", 2.0);
  DecodingOptions options = DecodingOptions::forDictation("de");
  struct Case {
    std::string model;
    std::vector<std::string> calls;
    std::string text;
  } cases[] = {
      {"apple-speech", {"builtIn.transcribe:de"}, "built-in text"},
      {"parakeet-flash", {"flash.load", "flash.finish"}, "flash text"},
      {v2, {"parakeet.ensureLoaded:" + v2, "parakeet.transcribe"}, " tdt text "},
      {v3, {"parakeet.ensureLoaded:" + v3, "parakeet.transcribe"}, " tdt text "},
      {"openai_whisper-base", {"whisper.transcribe:openai_whisper-base"}, "whisper text"},
      {"*large*", {"whisper.transcribe:*large*"}, "whisper text"},
      {"Apple-Speech", {"whisper.transcribe:Apple-Speech"}, "whisper text"},
      {"PARAKEET-FLASH", {"whisper.transcribe:PARAKEET-FLASH"}, "whisper text"},
      {"parakeet-tdt-0.6b-V2-coreml", {"whisper.transcribe:parakeet-tdt-0.6b-V2-coreml"}, "whisper text"},
      {"", {"whisper.transcribe:"}, "whisper text"},
  };
  // Created before the loop so that it captures what the service logs for every case.
  CapturedLog lines;
  for (const auto& c : cases) {
    auto text = service_.transcribe(file, c.model, options, {}, {});
    ASSERT_TRUE(text) << c.model;
    EXPECT_EQ(*text, c.text) << c.model;
    // Comparing the whole list also proves that no other engine was touched and that loading came
    // before transcribing.
    EXPECT_EQ(log_.take(), c.calls) << c.model;
  }
  // The log names the recognisers as this system knows them.
  EXPECT_TRUE(lines.contains("Transcribing with the built-in recogniser file=clip.wav"));
  // Holds for the "Apple-Speech" case too: that name goes to the Whisper fake, and the service
  // logs nothing itself on that route.
  for (const LogRecord& record : lines.records())
    EXPECT_EQ(record.message.find("Apple"), std::string::npos) << record.message;
}

// Pairs the last count that is refused with the first that is accepted, for example 7,999 and
// 8,000 for Flash. A refused request must leave the call log empty, which shows that the engine
// was not asked at all.
TEST_F(RoutingTest, PartialTextNeedsAMinimumOfSamplesPerRecogniser) {
  struct Case {
    std::string model;
    std::size_t samples;
    std::optional<std::string> answer;
    std::vector<std::string> calls;
  } cases[] = {
      {"apple-speech", 15999, std::nullopt, {}},
      {"apple-speech", 16000, "built-in partial", {"builtIn.partial"}},
      {"parakeet-flash", 7999, std::nullopt, {}},
      {"parakeet-flash", 8000, "flash partial", {"flash.final"}},
      {v2, 15999, std::nullopt, {}},
      {v2, 16000, "tdt partial", {"parakeet.samples"}},
      {v3, 16000, "tdt partial", {"parakeet.samples"}},
      {"base", 6399, std::nullopt, {}},
      {"base", 6400, "whisper partial", {"whisper.partial:base"}},
      {"Apple-speech", 6400, "whisper partial", {"whisper.partial:Apple-speech"}},
  };
  for (const auto& c : cases) {
    std::vector<float> samples(c.samples, 0.1f);
    // The stop token is left to its default, an empty one that can never request a stop.
    EXPECT_EQ(service_.transcribePartial(samples, c.model, "en"), c.answer) << c.model << " " << c.samples;
    EXPECT_EQ(log_.take(), c.calls) << c.model << " " << c.samples;
  }

  service_.flashSessionStart();
  // 100 samples are far below the 8,000 that a Flash partial needs, so the answer shows that the
  // session feed has no such minimum.
  std::vector<float> samples(100, 0.0f);
  EXPECT_EQ(service_.flashSessionFeed(samples), "flash feed");
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"flash.start", "flash.feed"}));
}

TEST_F(RoutingTest, PreparationDeletionAndPresenceByIdentifier) {
  // The built-in recogniser is never downloaded and never reaches the Whisper side.
  ASSERT_TRUE(service_.downloadModel("apple-speech", {}, {}));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"builtIn.available"}));
  // The built-in route only checks availability and records nothing, so there is still no current
  // model.
  EXPECT_EQ(service_.currentModelName(), std::nullopt);

  ASSERT_TRUE(service_.downloadModel(v3, {}, {}));
  EXPECT_EQ(service_.currentModelName(), v3);
  ASSERT_TRUE(service_.downloadModel("parakeet-flash", {}, {}));
  EXPECT_EQ(service_.currentModelName(), "parakeet-flash");
  ASSERT_TRUE(service_.downloadModel("base", {}, {}));
  EXPECT_EQ(service_.currentModelName(), "base");
  // One entry per download, in order. The absence of any transcribe or delete call shows that
  // preparing does nothing else.
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"parakeet.ensureLoaded:" + v3, "flash.load", "whisper.prepare:base"}));

  parakeet_->loadFails = true;
  // v2 is asked for while "base" is current, so a record written before the load succeeded would
  // show up in the check below.
  auto failed = service_.downloadModel(v2, {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, -4);
  EXPECT_EQ(service_.currentModelName(), "base");  // a failure leaves the current model as it was
  parakeet_->loadFails = false;
  // Throws away the entry of the failed load, so the next list starts with the successful one.
  log_.take();

  ASSERT_TRUE(service_.downloadModel(v2, {}, {}));
  // v3's caches are deleted although v2 is current; only the record is conditional on the name,
  // not the deletion.
  ASSERT_TRUE(service_.deleteModel(v3));  // not the current one
  EXPECT_EQ(service_.currentModelName(), v2);
  ASSERT_TRUE(service_.deleteModel(v2));
  EXPECT_EQ(service_.currentModelName(), std::nullopt);
  ASSERT_TRUE(service_.deleteModel("apple-speech"));
  ASSERT_TRUE(service_.deleteModel("parakeet-flash"));
  ASSERT_TRUE(service_.deleteModel("base"));
  // The built-in and Flash deletions succeeded but are missing here, which proves that they never
  // reached an engine.
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"parakeet.ensureLoaded:" + v2, "parakeet.deleteCaches:" + v3,
                                                   "parakeet.deleteCaches:" + v2, "whisper.delete:base"}));

  EXPECT_TRUE(service_.isModelDownloaded("apple-speech"));
  // False comes from the fake's isFlashAvailable, whereas the built-in answer above is fixed in
  // the service and leaves no call in the log.
  EXPECT_FALSE(service_.isModelDownloaded("parakeet-flash"));
  EXPECT_TRUE(service_.isModelDownloaded(v2));
  // Wrong letter case makes this a Whisper name, so the answer is that fake's false and not the
  // built-in recogniser's true.
  EXPECT_FALSE(service_.isModelDownloaded("Apple-speech"));
  EXPECT_FALSE(service_.isModelDownloaded("*base*"));
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"flash.available", "parakeet.available:" + v2,
                                                   "whisper.present:Apple-speech", "whisper.present:*base*"}));
}

TEST_F(RoutingTest, TheModelListPutsTheBuiltInIdentifiersFirst) {
  auto empty = service_.getAvailableModels();
  ASSERT_TRUE(empty);
  // With nothing from Whisper, the result is exactly the service's own identifiers in their fixed
  // order.
  EXPECT_EQ(*empty, (std::vector<std::string>{"parakeet-flash", "apple-speech", v2, v3}));

  whisper_->listed = {"tiny", "apple-speech", "base"};
  auto listed = service_.getAvailableModels();
  ASSERT_TRUE(listed);
  // "apple-speech" keeps its place from the Whisper list and appears once; the other three go in
  // front of it.
  EXPECT_EQ(*listed, (std::vector<std::string>{"parakeet-flash", v2, v3, "tiny", "apple-speech", "base"}));

  whisper_->listFails = true;
  auto offline = service_.getAvailableModels();
  ASSERT_FALSE(offline);
  // The backend's error comes through unchanged, and the added identifiers do not turn the failure
  // into a short list.
  EXPECT_EQ(offline.error().domain, "Network");

  auto recommended = service_.getRecommendedModels();
  ASSERT_TRUE(recommended);
  EXPECT_EQ(recommended->defaultModel, "base");
}

// Runs the short clip once with a working engine and once with a failing one, since the copy has
// to disappear on both paths.
TEST_F(RoutingTest, ShortParakeetClipsAreTranscribedFromAPaddedCopyThatIsRemovedAfterwards) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "engine fails" : "engine succeeds");
    parakeet_->transcribeFails = fails;
    fs::path shortClip = recording("short.wav", 1.0);
    auto text = service_.transcribe(shortClip, v2, DecodingOptions{}, {}, {});
    EXPECT_EQ(text.has_value(), !fails);
    // The engine must have been given another file than the recording, one placed in the private
    // temporary folder and 1.5 s long.
    EXPECT_NE(parakeet_->transcribedFile, shortClip);
    EXPECT_EQ(parakeet_->transcribedFile.parent_path(), PrivateTempDirectory::path().value());
    EXPECT_EQ(parakeet_->transcribedFrames, 24000u);
    EXPECT_FALSE(fs::exists(parakeet_->transcribedFile));
    // The recording still has its 16,000 frames, so the padding was not written into it.
    EXPECT_EQ(readAudioFile(shortClip).value().frameCount(), 16000u);
  }
  parakeet_->transcribeFails = false;
  // Exactly at the minimum, where padding must not start. The engine gets the original, and the
  // existence check makes sure that the cleanup did not remove it.
  fs::path longClip = recording("long.wav", 1.5);
  ASSERT_TRUE(service_.transcribe(longClip, v3, DecodingOptions{}, {}, {}));
  EXPECT_EQ(parakeet_->transcribedFile, longClip);
  EXPECT_TRUE(fs::exists(longClip));

  // A preparation failure happens before any copy is made.
  parakeet_->loadFails = true;
  // At 0.5 s this clip would need padding, so a copy would have been made had the load succeeded.
  auto failed = service_.transcribe(recording("other.wav", 0.5), v2, DecodingOptions{}, {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().domain, "Parakeet");
  // Looks for the name a padded copy of "other.wav" would have, since no engine call recorded a
  // path this time.
  EXPECT_FALSE(fs::exists(PrivateTempDirectory::file("other-parakeet-padded.wav").value()));
}

// Passes null for both model families and checks one request of each kind: an error where the
// operation can report one, and false or nothing where it cannot.
TEST(TranscriptionClientLive, AFamilyMissingFromTheBuildFailsInsteadOfCrashing) {
  CallLog log;
  TranscriptionClientLive service(nullptr, nullptr, std::make_shared<FakeBuiltIn>(log));
  // The path need not exist, because the request fails before any file is opened.
  auto whisper = service.transcribe("/nonexistent.wav", "base", DecodingOptions{}, {}, {});
  ASSERT_FALSE(whisper);
  EXPECT_EQ(whisper.error(), (TranscriptionError{"TranscriptionClient", -1, "Whisper models are not available"}));
  // Goes through the normal preparation step, where the replacement backend's load fails and its
  // error is passed on.
  auto parakeet = service.downloadModel("parakeet-tdt-0.6b-v2-coreml", {}, {});
  ASSERT_FALSE(parakeet);
  EXPECT_EQ(parakeet.error().domain, "Parakeet");
  EXPECT_FALSE(service.isModelDownloaded("parakeet-flash"));
  // 20,000 samples are well above Whisper's 6,400, so the empty answer comes from the backend and
  // not from the minimum.
  std::vector<float> samples(20000, 0.0f);
  EXPECT_EQ(service.transcribePartial(samples, "base", std::nullopt), std::nullopt);
  // The list still succeeds with no Whisper backend: its empty answer is filled with the four
  // identifiers, whether or not their models can be used.
  EXPECT_EQ(service.getAvailableModels().value(),
            (std::vector<std::string>{"parakeet-flash", "apple-speech", "parakeet-tdt-0.6b-v2-coreml",
                                      "parakeet-tdt-0.6b-v3-coreml"}));
}

}  // namespace
}  // namespace TranscriptionClientLiveTest
