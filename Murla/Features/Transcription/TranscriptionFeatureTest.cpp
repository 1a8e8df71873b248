/*
 * Drives the dictation reducer through a test store with its services replaced by fakes, and
 * checks the state after an action, the ordered log of service calls and the recordings on disk.
 * The fakes write to one shared CallLog and take their answers from fixture members, which a test
 * reassigns to make a call fail, block or answer differently. Recordings are small real files in a
 * temporary home, and filing goes through the real persistence service unless a test makes it
 * fail. A typical test starts a recording, advances the store's clock, ends the recording,
 * receives the follow-up actions in order and reads the log once the effects are quiet. Latches
 * hold a fake inside a call so that a cancel, quit or new press lands at a known moment.
 */
#include "Murla/Features/Transcription/TranscriptionFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/Sleep/SleepManagementClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Features/Transcription/TranscriptionEffects.h"
#include "MurlaCore/Storage/LeftoverRecordings.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeOllamaServer.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

using namespace std::chrono_literals;

// Readable actions in failure messages.
void PrintTo(const TranscriptionFeature::transcriptionResult& a, std::ostream* os) {
  *os << "{\"" << a.text << "\", " << a.audioURL << "}";
}
// An error may come without a recording, so the optional is tested before it is dereferenced.
void PrintTo(const TranscriptionFeature::transcriptionError& a, std::ostream* os) {
  *os << "{\"" << a.message << "\", " << (a.audioURL ? a.audioURL->string() : "no file") << "}";
}
void PrintTo(const TranscriptionFeature::enterReview& a, std::ostream* os) { PrintTo(a.review, os); }
void PrintTo(const TranscriptionFeature::previewUpdated& a, std::ostream* os) { *os << "\"" << a.text << "\""; }
using F = TranscriptionFeature;
using FeatureStore = TestStore<F::State, F::Action>;

namespace {

// What the fake services were asked, in order, from every effect thread.
class CallLog {
 public:
  // Called on effect threads while the test thread may be in take(), hence the lock. The string is
  // taken by value and moved into the list.
  void add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Empties the log as it answers it, so each call covers what was logged since the one before.
  // Tests use this to drop the calls of a start and then compare just those of the ending.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Lets a test hold a service call until the effect that made it is cancelled.
std::string waitForStop(std::stop_token stop) {
  // The mutex and condition variable are local because nobody notifies them: the wait exists for
  // the stop token alone.
  std::mutex mutex;
  // std::condition_variable has no wait that takes a stop token; the _any variant does.
  std::condition_variable_any never;
  std::unique_lock lock(mutex);
  // The predicate never becomes true, so the wait returns when a stop is requested and not before.
  // If the stop came earlier, it returns at once.
  never.wait(lock, stop, [] { return false; });
  return "cancelled";
}

// Signalled once from a service call, awaited by the test (a safety limit, not a delay).
class Latch {
 public:
  // The flag stays set, so a wait() that begins after open() returns at once and the two may come
  // in either order. The inner block releases the lock before the notification, so the woken
  // thread need not wait for it.
  void open() {
    { std::lock_guard lock(mutex_); open_ = true; }
    changed_.notify_all();
  }
  // Answers false if open() has not come within 10 s. Tests assert on it, so a service call that
  // is never made fails the test instead of hanging it.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The application in front by default. started() expects its bundle ID, name and PID in the state,
// and the filed entry of a full dictation carries the ID and name.
const FrontApplication editor{"org.example.Editor", "Editor", 4242};

// The fakes capture `this`, and their answers may capture locals of a test by reference. A store
// must therefore end before the fixture and before the latches its effects use, which is why tests
// declare their latches ahead of the store.
class TranscriptionFeatureTest : public ::testing::Test {
 protected:
  // Runs after the members below are initialised, so the registry scope and the temporary home are
  // in place before the first setting is written.
  TranscriptionFeatureTest() {
    settings().withLock([](MurlaSettings& s) {
      s.liveTranscriptPreview = false;  // the live preview has tests of its own
      s.preventSystemSleep = true;
    });
  }

  // Makes a new handle on each call. Handles with the same key reach the same value, so a change
  // made through this temporary is what the reducer reads.
  Shared<MurlaSettings> settings() { return Shared<MurlaSettings>(settingsFileKey()); }
  Shared<TranscriptionHistory> history() { return Shared<TranscriptionHistory>(historyFileKey()); }
  Shared<bool> reviewing() { return Shared<bool>(SharedFlags::isReviewingTranscript()); }

  std::filesystem::path tempFolder() { return home.home() / "tmp"; }
  // Where the real filing service keeps recordings that could not be filed. It lies inside
  // tempFolder(), but recordingsIn() does not descend, so the two folders can be counted
  // separately.
  std::filesystem::path keptFolder() { return home.home() / "tmp/Unfiled"; }

  // The recordings (WAV files) directly in `folder`.
  static std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    // With an error code the iterator does not throw. A folder that does not exist sets the error,
    // the loop is skipped and the answer is empty; an error on the way ends the loop with what was
    // found so far.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".wav") found.push_back(it->path());
    return found;
  }

  // Every recording the fake recorder stops is a real file, so that deletions and filing can be seen.
  std::filesystem::path newRecordingFile() {
    // The temporary home may not have this folder yet; when it exists already the call does
    // nothing.
    std::filesystem::create_directories(tempFolder());
    // The counter is raised before use, so the first file is recording-1.wav. Tests rely on this
    // to name a file before it exists. It is atomic because both the test and the recorder fake on
    // an effect thread make files.
    auto path = tempFolder() / ("recording-" + std::to_string(++recordings) + ".wav");
    // Four bytes are enough, since the fake transcriber never opens the file and tests look at its
    // existence and place. The temporary stream closes at the end of the statement, so the file is
    // complete when its path is returned.
    std::ofstream(path) << "RIFF";
    return path;
  }

  // Builds the fakes over this fixture. They read the fixture's members when they are called, not
  // here, so a test may change an answer after the store exists. A test that needs a different
  // service takes the result, replaces that one client and builds its store from it, as the test
  // with the overlapping recordings does.
  Dependencies dependencies() {
    Dependencies deps;
    PermissionClient permissions;
    // Plain queries such as this one and the front application are not logged, so they do not
    // appear in the expected call lists.
    permissions.microphoneStatus = [this] { return microphone; };
    deps.set(permissions);

    Workspace workspace;
    workspace.frontmostApplication = [this] { return front; };
    workspace.activateApplication = [this] { calls.add("activate"); };
    workspace.terminateApplication = [this] { calls.add("terminate"); };
    deps.set(workspace);

    SoundEffectsClient sounds;
    sounds.play = [this](SoundEffect e) { calls.add("sound " + std::string(SoundEffects::rawValue(e))); };
    deps.set(sounds);

    SleepManagementClient sleep;
    sleep.preventSleep = [this](std::string reason) { calls.add("preventSleep " + reason); };
    sleep.allowSleep = [this] { calls.add("allowSleep"); };
    deps.set(sleep);

    PasteboardClient pasteboard;
    pasteboard.captureFocusTarget = [this] { calls.add("captureFocusTarget"); };
    pasteboard.paste = [this](const std::string& text) {
      calls.add("paste " + text);
      // False stands for a paste that could not be posted; the dictation then ends in an error
      // action instead of transcriptDelivered.
      return pasteSucceeds.load();
    };
    pasteboard.copy = [this](const std::string& text) { calls.add("copy " + text); };
    pasteboard.pasteToCapturedTarget = [this](const std::string& text) {
      calls.add("pasteToCapturedTarget " + text);
      return reviewPasteResult;
    };
    deps.set(pasteboard);

    RecordingClient recording;
    recording.startRecording = [this]() -> std::expected<void, RecordingError> {
      // Logged before the hook runs, so a test that holds the start can already see the call in
      // the log. The failure is decided after the hook.
      calls.add("startRecording");
      if (duringStart) duringStart();
      if (startFails) return std::unexpected(RecordingError{RecordingError::Code::captureUnavailable, "no source"});
      return {};
    };
    recording.stopRecording = [this]() -> std::expected<std::filesystem::path, RecordingError> {
      calls.add("stopRecording");
      // The file comes into being at the stop, not at the start. Its number is therefore the count
      // at that moment, and lastRecording is set on an effect thread: tests read it once a latch
      // has opened or the effects are quiet.
      return lastRecording = newRecordingFile();
    };
    // Calls the member through a lambda instead of copying it, so that a test can replace
    // liveSamples after the dependencies are built.
    recording.liveSamples = [this] { return liveSamples(); };
    deps.set(recording);

    TranscriptionClient transcription;
    transcription.transcribe = [this](const std::filesystem::path& file, const std::string& model,
                                      const DecodingOptions& options, TranscriptionClient::ProgressHandler,
                                      std::stop_token stop)
        -> std::expected<std::string, TranscriptionError> {
      // Holds for every transcription in these tests, whatever they are about: the options must
      // equal those for dictation in the language they carry.
      EXPECT_EQ(options, DecodingOptions::forDictation(options.language));
      // A missing language is logged as "auto", so the default call reads "transcribe
      // parakeet-tdt-0.6b-v3-coreml auto" and one with German set ends in "de".
      calls.add("transcribe " + model + " " + options.language.value_or("auto"));
      return transcribe(file, stop);
    };
    transcription.transcribePartial = [this](std::span<const float> samples, const std::string& model,
                                             const std::optional<std::string>& language,
                                             std::stop_token stop) -> std::optional<std::string> {
      // The number of samples is part of the entry, so a test can tell which buffer was sent as
      // well as how often.
      calls.add("transcribePartial " + std::to_string(samples.size()) + " " + model + " " + language.value_or("auto"));
      // An empty std::function throws when called, so the hook is tested first; it is set in just
      // one test.
      if (duringPartial) duringPartial(stop);
      return partialText;
    };
    transcription.flashSessionStart = [this] { calls.add("flashSessionStart"); };
    transcription.flashSessionFeed = [this](std::span<const float> samples) -> std::optional<std::string> {
      calls.add("flashSessionFeed " + std::to_string(samples.size()));
      return partialText;
    };
    deps.set(transcription);

    LLMRefinementClient refinement;
    refinement.refine = [this](std::string text, std::optional<std::string> app, std::optional<std::string>,
                               RefineSettings, std::stop_token stop) -> std::expected<std::string, RefineError> {
      // A "?" means that no source application was known, as when a test sends a
      // transcriptionResult without starting a recording first.
      calls.add("refine " + text + " for " + app.value_or("?"));
      return refine(text, stop);
    };
    deps.set(refinement);

    // The real filing service, in the temporary home, with its calls logged.
    auto live = TranscriptPersistenceClient::live(Clock::live(), [this] {
      // The folder is made when the service asks for it, so it appears on disk with the first use
      // and not with the fixture.
      std::filesystem::create_directories(keptFolder());
      return std::expected<std::filesystem::path, std::error_code>(keptFolder());
    });
    TranscriptPersistenceClient persistence;
    // The attempt is logged before it can fail, so "save ..." in the log does not prove that
    // anything was filed; tests check the history for that. On failure the real service is not
    // reached and the recording stays where it was.
    persistence.save = [this, live](std::string text, std::filesystem::path file, double duration,
                                    std::optional<std::string> bundle, std::optional<std::string> name)
        -> std::expected<Transcript, std::error_code> {
      calls.add("save " + text);
      // The tests that expect historyNotSaved build its message from this same error code, so the
      // two must change together.
      if (failFiling) return std::unexpected(std::make_error_code(std::errc::no_space_on_device));
      return live.save(text, file, duration, bundle, name);
    };
    persistence.deleteAudio = [this, live](Transcript t) {
      calls.add("deleteAudio " + t.text);
      return live.deleteAudio(t);
    };
    // Goes to the real service even while filing fails, so that the recording really moves to
    // keptFolder().
    persistence.keep = [this, live](Transcript t) {
      calls.add("keep " + t.text);
      return live.keep(t);
    };
    // While filing fails this answers an empty list without touching the kept recordings, which
    // stay on disk for a later dictation. It is not logged, so the retry does not show in the
    // expected calls.
    persistence.fileKept = [this, live] { return failFiling ? std::vector<Transcript>{} : live.fileKept(); };
    deps.set(persistence);
    return deps;
  }

  // A store whose effects use the fakes above; actions from the store's long-running effects are not
  // part of these tests.
  std::unique_ptr<FeatureStore> makeStore() { return std::make_unique<FeatureStore>(F::State{}, &F::reduce, dependencies()); }

  // The store's state after a start at the test clock's time for the front application `editor`.
  static void started(F::State& s, Clock::Date at) {
    // A start also clears the preview and any pending review, so this holds whatever the dictation
    // before left in the state. Flags not set here, such as isRefining, must stay as they were.
    s.isRecording = true;
    s.recordingStartTime = at;
    s.previewText.clear();
    s.pendingReview.reset();
    s.sourceAppBundleID = editor.bundleID;
    s.sourceAppName = editor.name;
    s.sourceAppPID = editor.pid;
  }

  // Starts a recording at the test clock's time, asserting the state.
  static void start(FeatureStore& store) {
    // Read before the send, because the reducer stamps the start with the store's clock, which
    // moves only when a test advances it.
    const auto at = store.clock().now();
    store.send(F::startRecording{}, [&](F::State& s) { started(s, at); });
  }

  // Puts a review of `text` with a fresh recording into the store, asserting the state.
  F::PendingReview enterPendingReview(FeatureStore& store, const std::string& text) {
    // One second long and without a source application. The file is made here because no recorder
    // has run to make it.
    F::PendingReview review{text, 1.0, std::nullopt, std::nullopt, std::nullopt, newRecordingFile()};
    store.send(F::enterReview{review}, [&](F::State& s) {
      s.pendingReview = review;
      s.previewText = text;
    });
    // Returned so that a test can follow the review's file after the state has let go of it.
    return review;
  }

  // Records for `held` and releases, asserting each step; answers the file the recorder will return.
  std::filesystem::path dictate(FeatureStore& store, std::chrono::milliseconds held = 2s) {
    // Two seconds by default, well above the 0.3 s below which a press is discarded, and the
    // source of the 2.0 that tests expect as a duration.
    start(store);
    store.advance(held);
    // Worked out before the release, since the recorder makes its file on an effect thread and may
    // raise the counter at any time after it. With no recording made yet this is recording-1.wav.
    const auto nextRecording = tempFolder() / ("recording-" + std::to_string(recordings + 1) + ".wav");
    store.send(F::hotKeyReleased{});
    // The release changes no state itself; it leads to this action, which does. A press held long
    // enough goes straight from recording to transcribing.
    store.receive(F::stopRecording{}, [](F::State& s) {
      s.isRecording = false;
      s.isTranscribing = true;
      s.isPrewarming = true;
      s.error.reset();
    });
    return nextRecording;
  }

  // Waits until the effects are done (or asleep) and answers what they asked of the services.
  std::vector<std::string> callsWhenQuiet(FeatureStore& store) {
    // An EXPECT because ASSERT can be used only in functions that return void. The calls are
    // answered even if the wait failed, so the comparison that follows still shows them.
    EXPECT_TRUE(store.waitUntilQuiet());
    return calls.take();
  }

  // Declared before the other members, so it is built first and destroyed last: shared values stay
  // in this test's scope for as long as anything here may use them.
  SharedRegistry::Scope registry;
  TemporaryHome home;
  // Used for filing older entries in the history trimming test. Dictations run on the store's own
  // clock, moved with store.advance().
  TestClock clock;
  CallLog calls;
  PermissionStatus microphone = PermissionStatus::granted;
  std::optional<FrontApplication> front = editor;
  std::atomic<int> recordings = 0;
  std::filesystem::path lastRecording;
  // Plain bools are enough for this and startFails: tests set them before a store runs or once its
  // effects are quiet.
  bool failFiling = false;
  bool startFails = false;
  std::function<void()> duringStart;  // runs inside the recorder's start
  ReviewPasteResult reviewPasteResult = ReviewPasteResult::insertedIntoElement;
  std::atomic<bool> pasteSucceeds = true;
  std::optional<std::string> partialText;
  std::function<void(std::stop_token)> duringPartial;  // runs inside each partial request
  // 1600 samples by default, the number the streaming preview test looks for in "flashSessionFeed
  // 1600".
  std::function<std::optional<std::vector<float>>()> liveSamples = [] { return std::vector<float>(1600, 0.1f); };
  std::function<std::expected<std::string, TranscriptionError>(const std::filesystem::path&, std::stop_token)>
      transcribe = [](const std::filesystem::path&, std::stop_token) { return std::string("hello world"); };
  std::function<std::expected<std::string, RefineError>(const std::string&, std::stop_token)> refine =
      [](const std::string& text, std::stop_token) { return "Refined: " + text; };

  // From now on the transcription opens `started`, then runs until its effect is cancelled.
  void transcribeUntilCancelled(Latch& started) {
    // Keeps a reference to the latch, which must outlive the effects of the store that calls it.
    transcribe = [&started](const std::filesystem::path&,
                            std::stop_token stop) -> std::expected<std::string, TranscriptionError> {
      // Opened before the wait, so once the test's wait() returns the transcription is known to be
      // running and the stop that follows lands inside it.
      started.open();
      waitForStop(stop);
      // Answered after the cancel. The tests that use this receive no transcriptionError, so the
      // reducer must not turn a cancelled transcription into one.
      return std::unexpected(TranscriptionError{"TranscriptionClient", -999, "cancelled"});
    };
  }
};

TEST_F(TranscriptionFeatureTest, InitialStateIsIdleWithTheModelReady) {
  F::State state;
  EXPECT_FALSE(state.isRecording || state.isTranscribing || state.isPrewarming || state.isRefining);
  EXPECT_EQ(state.previewText, "");
  EXPECT_FALSE(state.pendingReview || state.sourceAppBundleID || state.sourceAppName || state.sourceAppPID);
  EXPECT_EQ(state.meter, Meter{});
  // The model is ready by default, which lets the other tests start a dictation without setting it
  // up.
  EXPECT_TRUE(state.modelBootstrapState.get().isModelReady);
  EXPECT_FALSE(state.isReviewingTranscript.get());
}

TEST_F(TranscriptionFeatureTest, ReviewsAreEqualByEveryFieldIncludingTheFile) {
  F::PendingReview a{"text", 2.0, "org.example.Editor", "Editor", 4242, "/tmp/a.wav"};
  auto b = a;
  EXPECT_EQ(a, b);
  // The paths are mere values here and no file is touched. Tests compare whole reviews, so one
  // that carries the wrong recording has to come out unequal.
  b.audioURL = "/tmp/b.wav";
  EXPECT_NE(a, b);
}

TEST_F(TranscriptionFeatureTest, StartWithoutMicrophonePlaysCancelAndActivatesTheApplication) {
  microphone = PermissionStatus::denied;
  auto store = makeStore();
  store->send(F::hotKeyPressed{});
  // Without a state function the test expects no change at all: a refused start never shows as
  // recording. The log below has no startRecording or preventSleep either.
  store->receive(F::startRecording{});  // no state change
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"sound cancel", "activate"}));
}

TEST_F(TranscriptionFeatureTest, StartWithoutAReadyModelSendsModelMissingAndPlaysCancel) {
  // Changed through the shared state before the store is made, so the start already finds the
  // model missing.
  Shared<ModelBootstrapState>(modelBootstrapStateKey()).withLock([](auto& s) { s.isModelReady = false; });
  auto store = makeStore();
  store->send(F::startRecording{});
  store->receive(F::modelMissing{});
  // Unlike a missing microphone permission, a missing model does not bring the application to the
  // front.
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"sound cancel"}));
  store->send(F::hotKeyReleased{});  // not recording: nothing
}

TEST_F(TranscriptionFeatureTest, FullDictationFilesFirstThenInsertsThenPlaysTheSound) {
  auto store = makeStore();
  const auto recording = dictate(*store);
  store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
    s.isTranscribing = false;
    s.isPrewarming = false;
    s.previewText = "hello world";
  });
  store->receive(F::transcriptDelivered{});
  // Compared as a whole list, so the order counts throughout: sleep is prevented once the recorder
  // has started and allowed again before it stops, and the text is filed before it is pasted. The
  // sound comes last because it tells the user that the paste worked.
  EXPECT_EQ(callsWhenQuiet(*store),
            (std::vector<std::string>{"startRecording", "preventSleep Murla Voice Recording", "sound startRecording",
                                      "captureFocusTarget", "allowSleep", "stopRecording", "sound stopRecording",
                                      "transcribe parakeet-tdt-0.6b-v3-coreml auto", "save hello world",
                                      "paste hello world", "sound pasteTranscript"}));
  const auto entries = history().get().history;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "hello world");
  // The two seconds that dictate() advances the store's clock between press and release, not real
  // time.
  EXPECT_EQ(entries[0].duration, 2.0);
  EXPECT_EQ(entries[0].sourceAppBundleID, editor.bundleID);
  EXPECT_EQ(entries[0].sourceAppName, editor.name);
  EXPECT_TRUE(std::filesystem::exists(entries[0].audioPath));
  EXPECT_EQ(entries[0].audioPath.parent_path().filename(), "Recordings");
  // Filing moves the recording instead of copying it: the entry's file exists under Recordings and
  // the temporary one is gone.
  EXPECT_FALSE(std::filesystem::exists(recording));

  // The dismissal sleeps on the store's clock, so it arrives with this advance and not before.
  store->advance(1200ms);
  store->receive(F::dismissPreview{}, [](F::State& s) { s.previewText.clear(); });
}

TEST_F(TranscriptionFeatureTest, ModelAndLanguageOfTheStopAreUsedWithFixedLanguageDecoding) {
  auto store = makeStore();
  start(*store);
  // Changed between start and stop on purpose: the call logged below must be "transcribe small.en
  // de", so values captured at the start would fail the test.
  settings().withLock([](MurlaSettings& s) {
    s.selectedModel = "small.en";
    s.outputLanguage = "de";
    s.showTranscriptPreviewPanel = false;
    s.saveTranscriptionHistory = false;
  });
  store->advance(1s);
  // The first recording of this test, hence number 1.
  const auto recording = tempFolder() / "recording-1.wav";
  store->send(F::stopRecording{}, [](F::State& s) {
    s.isRecording = false;
    s.isTranscribing = s.isPrewarming = true;
  });
  // The preview text is not touched, because the panel is off and no review will follow.
  store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
    s.isTranscribing = s.isPrewarming = false;
  });
  // History off: the recording is gone before the text is inserted; no delivery notice without a panel.
  auto log = callsWhenQuiet(*store);
  // The last three calls are adjacent, which shows that no "save" comes between the transcription
  // and the paste.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"transcribe small.en de", "paste hello world", "sound pasteTranscript"}));
  EXPECT_FALSE(std::filesystem::exists(recording));
  EXPECT_TRUE(history().get().history.empty());
}

TEST_F(TranscriptionFeatureTest, HistoryIsTrimmedToItsMaximumDeletingOnlyTheDroppedAudio) {
  // A second instance of the real service, on the fixture's clock, so that the test decides the
  // time each old entry is filed under.
  auto live = TranscriptPersistenceClient::live(clock.record());
  std::vector<Transcript> old;
  for (const char* text : {"oldest", "older"}) {
    clock.advance(1s);  // distinct file names
    // Each entry gets a real file, so that trimming has audio to delete or to leave alone.
    old.push_back(*live.save(text, newRecordingFile(), 1.0, std::nullopt, std::nullopt));
  }
  // Newest first, as the history is kept: old[1] is "older" and old[0] is "oldest".
  history().set(TranscriptionHistory{{old[1], old[0]}});
  // With two entries present and room for two, the new dictation pushes out exactly one: "hello
  // world" and "older" stay, "oldest" goes together with its audio.
  settings().withLock([](MurlaSettings& s) { s.maxHistoryEntries = 2; });

  auto store = makeStore();
  const auto recording = dictate(*store);
  store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
    s.isTranscribing = s.isPrewarming = false;
    s.previewText = "hello world";
  });
  store->receive(F::transcriptDelivered{});
  auto log = callsWhenQuiet(*store);
  EXPECT_NE(std::find(log.begin(), log.end(), "deleteAudio oldest"), log.end());
  const auto entries = history().get().history;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "hello world");
  EXPECT_EQ(entries[1].text, "older");
  EXPECT_FALSE(std::filesystem::exists(old[0].audioPath));
  EXPECT_TRUE(std::filesystem::exists(old[1].audioPath));
  store->cancelInFlightEffects();  // the preview dismissal
}

TEST_F(TranscriptionFeatureTest, ShortPressIsDiscardedSilentlyAndItsFileDeleted) {
  auto store = makeStore();
  start(*store);
  store->advance(100ms);  // the default hotkey is modifier-only: at least 0.3 s
  store->send(F::hotKeyReleased{});
  // Only isRecording changes. A press this short never enters the transcribing state.
  store->receive(F::stopRecording{}, [](F::State& s) { s.isRecording = false; });
  auto log = callsWhenQuiet(*store);
  // The recorder must still be stopped, but neither a stop sound nor a cancel sound follows, and
  // nothing is transcribed.
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"allowSleep", "stopRecording"}));
  EXPECT_FALSE(std::filesystem::exists(lastRecording));
}

// A key tapped faster than the recorder starts (xdotool's alt+f, Alt+Tab, Escape at once): whatever ends
// the dictation waits for the start and stops that recording, so none is left running unseen.
TEST_F(TranscriptionFeatureTest, EndingDuringTheStartStopsThatRecordingOnceItRuns) {
  struct Case {
    const char* name;
    std::function<void(FeatureStore&)> end;
    std::vector<std::string> afterStart;
  } cases[] = {
      {"release", [](FeatureStore& store) {
         store.send(F::hotKeyReleased{});
         store.receive(F::stopRecording{}, [](F::State& s) { s.isRecording = false; });  // too short: discarded
       }, {"allowSleep", "stopRecording"}},
      {"escape", [](FeatureStore& store) { store.send(F::cancel{}, [](F::State& s) { s.isRecording = false; }); },
       {"allowSleep", "stopRecording", "sound cancel"}},
      {"another key", [](FeatureStore& store) { store.send(F::discard{}, [](F::State& s) { s.isRecording = false; }); },
       {"allowSleep", "stopRecording"}},
  };
  for (const auto& c : cases) {
    Latch starting, proceed;
    // Holds the recorder inside its start until `proceed` opens. Both latches live for one pass of
    // the loop and are captured by reference.
    duringStart = [&] {
      starting.open();
      proceed.wait();
    };
    auto store = makeStore();
    start(*store);
    ASSERT_TRUE(starting.wait()) << c.name;
    c.end(*store);
    // The ending has been sent but the start is still held, so a stopRecording in the log here
    // would mean that the ending did not wait.
    EXPECT_EQ(calls.take(), (std::vector<std::string>{"startRecording"})) << c.name << ": stopped before the start ended";
    proceed.open();
    auto log = callsWhenQuiet(*store);
    // The focus capture runs beside the ending.
    ASSERT_EQ(std::erase(log, "captureFocusTarget"), 1u) << c.name;
    // The start runs to its end even though the dictation is already over, so its sleep call and
    // sound come before the calls of the ending. startRecording itself is missing because the
    // take() above removed it.
    std::vector<std::string> expected{"preventSleep Murla Voice Recording", "sound startRecording"};
    expected.insert(expected.end(), c.afterStart.begin(), c.afterStart.end());
    EXPECT_EQ(log, expected) << c.name;
    EXPECT_FALSE(std::filesystem::exists(lastRecording)) << c.name;
    // The hook refers to latches that end with this pass, so it must not stay set for the next
    // one.
    duringStart = nullptr;
  }
}

// Quick presses of the hotkey: each new press cancels the clean-up of the short recording before, while
// that recording is still starting or being stopped. The recorder here keeps one recording at a time, as
// the live one does: a start while one runs replaces it, leaving its file behind.
TEST_F(TranscriptionFeatureTest, ARecordingOvertakenByTheNextPressIsStillDeleted) {
  // Guards `running`, which the recorder fakes change on effect threads while the test looks at
  // it.
  std::mutex recorderMutex;
  std::optional<std::filesystem::path> running;
  std::function<void()> duringStop;  // runs inside the recorder's stop, after it took the file
  auto deps = dependencies();
  // Takes the recorder out, replaces its start and stop and puts it back below. These versions
  // write nothing to the call log: this test judges by the files alone.
  auto recorder = deps.get<RecordingClient>();
  recorder.startRecording = [&]() -> std::expected<void, RecordingError> {
    std::lock_guard lock(recorderMutex);
    // The hook is cleared before it runs, so just the first start is held and the later presses
    // pass. It runs under the lock, so a stop that arrives meanwhile waits until this start has
    // finished.
    if (duringStart) std::exchange(duringStart, nullptr)();
    running = newRecordingFile();
    return {};
  };
  recorder.stopRecording = [&]() -> std::expected<std::filesystem::path, RecordingError> {
    std::optional<std::filesystem::path> file;
    {
      std::lock_guard lock(recorderMutex);
      // The file is taken under the lock, and the lock is released before the hook below.
      // Otherwise the next start could not run while this stop is being held, and that overlap is
      // the point of the second case.
      file = std::exchange(running, std::nullopt);
    }
    if (duringStop) std::exchange(duringStop, nullptr)();
    // A stop that finds nothing running is an ordinary outcome when presses overlap, and is
    // reported as an error instead of a path.
    if (!file) return std::unexpected(RecordingError{RecordingError::Code::nothingRecorded, "idle"});
    return *file;
  };
  deps.set(recorder);

  struct Case {
    const char* name;
    bool whileStarting;  // else while being stopped
  } cases[] = {{"the next press while it is still starting", true},
               {"the next press while it is being stopped", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Latch held, proceed;
    (c.whileStarting ? duringStart : duringStop) = [&] {
      held.open();
      proceed.wait();
    };
    FeatureStore store(F::State{}, &F::reduce, deps);
    // No time passes between start and release, so each of these presses is too short and must be
    // cleaned up without a transcription.
    auto release = [&store] {
      store.send(F::hotKeyReleased{});
      store.receive(F::stopRecording{}, [](F::State& s) { s.isRecording = false; });  // too short: discarded
    };
    start(store);
    if (c.whileStarting) {
      ASSERT_TRUE(held.wait());
    } else {
      // In this case the first recording must be running before the release, so that the stop has
      // a file to take. `running` is read under the lock because the start effect writes it.
      ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(recorderMutex);
        return running.has_value();
      }));
    }
    release();
    if (!c.whileStarting) {
      // Can be awaited only after the release, since the stop that opens this latch is caused by
      // it.
      ASSERT_TRUE(held.wait());
    }
    start(store);  // the next press cancels the first chord's clean-up
    proceed.open();
    release();
    // Together with the two presses above this makes twenty, each cancelling the clean-up of the
    // one before at whatever point it has reached.
    for (int i = 0; i < 18; ++i) {
      start(store);
      release();
    }
    EXPECT_TRUE(store.waitUntilQuiet());
    // Read without the lock, as the effects are quiet by now.
    EXPECT_EQ(running, std::nullopt) << "a recording was left running";
    EXPECT_EQ(recordingsIn(tempFolder()), std::vector<std::filesystem::path>{}) << "recordings left behind";
  }
}

TEST_F(TranscriptionFeatureTest, StartKeepsTheLastSourceApplicationWhenNoneIsInFrontAndFilesAPendingReview) {
  auto store = makeStore();
  const auto pending = enterPendingReview(*store, "waiting").audioURL;
  EXPECT_TRUE(reviewing().get());
  // With no application in front the start leaves the source fields alone. The expected state
  // below does not mention them, so a change to them would fail.
  front.reset();
  const auto at = store->clock().now();
  store->send(F::startRecording{}, [&](F::State& s) {
    s.isRecording = true;
    s.recordingStartTime = at;
    s.previewText.clear();
    s.pendingReview.reset();
  });
  // The shared flag must follow pendingReview, whichever way the review ends.
  EXPECT_FALSE(reviewing().get());
  const auto log = callsWhenQuiet(*store);
  EXPECT_NE(std::find(log.begin(), log.end(), "save waiting"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "paste waiting"), log.end()) << "nothing is inserted";
  const auto filed = history().get().history;
  ASSERT_EQ(filed.size(), 1u) << "the review the user left is not lost";
  EXPECT_EQ(filed[0].text, "waiting");
  EXPECT_TRUE(std::filesystem::exists(filed[0].audioPath));
  EXPECT_FALSE(std::filesystem::exists(pending));
  // Ends the recording begun above, so that the store is not left recording when the test
  // finishes.
  store->send(F::cancel{}, [](F::State& s) { s.isRecording = false; });
  callsWhenQuiet(*store);
}

TEST_F(TranscriptionFeatureTest, ReviewEndsInPasteCopyOrCancel) {
  struct Case {
    F::Action action;
    std::vector<std::string> calls;
    bool filed;
    bool previewKept;
  };
  const std::vector<Case> cases = {
      {F::reviewPaste{}, {"save hello world", "pasteToCapturedTarget hello world", "sound pasteTranscript"}, true, true},
      {F::reviewCopy{}, {"save hello world", "copy hello world", "sound pasteTranscript"}, true, true},
      {F::reviewCancel{}, {"sound cancel"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.action.index()));
    // The cases share one registry and one home. Without this the second case would find two
    // entries, its own and that of the case before, where one is expected.
    history().set({});
    settings().withLock([](MurlaSettings& s) {
      s.reviewBeforePaste = true;
      s.showTranscriptPreviewPanel = false;
    });
    auto store = makeStore();
    const auto recording = dictate(*store);
    store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
      s.isTranscribing = s.isPrewarming = false;
      s.previewText = "hello world";  // review on: the text is shown even without the panel
    });
    // The review takes its duration from the two seconds of dictate() and its source from the
    // start, so a paste can go back to the application that was dictated into.
    const F::PendingReview review{"hello world", 2.0, editor.bundleID, editor.name, editor.pid, recording};
    store->receive(F::enterReview{review}, [&](F::State& s) { s.pendingReview = review; });
    EXPECT_TRUE(reviewing().get());
    // Drops the calls of the dictation, so that the comparison below holds just what the review's
    // end causes.
    callsWhenQuiet(*store);
    // Paste and copy leave the text in the preview; a cancel clears it at once.
    store->send(c.action, [&](F::State& s) {
      s.pendingReview.reset();
      if (!c.previewKept) s.previewText.clear();
    });
    EXPECT_FALSE(reviewing().get());
    EXPECT_EQ(callsWhenQuiet(*store), c.calls);
    EXPECT_EQ(history().get().history.size(), c.filed ? 1u : 0u);
    EXPECT_FALSE(std::filesystem::exists(recording));  // filed or deleted
    // A second press of the same button must neither change the state nor file or paste twice.
    store->send(c.action);  // no review pending: nothing
  }
}

TEST_F(TranscriptionFeatureTest, CancelWhileRecordingStopsDeletesAndPlaysCancel) {
  auto store = makeStore();
  start(*store);
  // Waits for the start to finish and empties the log, so that the calls below belong to the
  // cancel.
  callsWhenQuiet(*store);
  store->send(F::cancel{}, [](F::State& s) { s.isRecording = false; });
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"allowSleep", "stopRecording", "sound cancel"}));
  EXPECT_FALSE(std::filesystem::exists(lastRecording));
  store->send(F::cancel{});  // nothing runs any more
}

TEST_F(TranscriptionFeatureTest, CancelDuringTranscriptionLeavesNoRecordingAndSendsNothing) {
  Latch transcribing;
  transcribeUntilCancelled(transcribing);
  auto store = makeStore();
  dictate(*store);
  ASSERT_TRUE(transcribing.wait());
  // Set by now: the transcription has begun, and it begins after the recorder's stop has made the
  // file.
  const auto transcribed = lastRecording;
  store->send(F::cancel{}, [](F::State& s) { s.isTranscribing = s.isPrewarming = false; });
  callsWhenQuiet(*store);
  EXPECT_FALSE(std::filesystem::exists(transcribed));
  EXPECT_FALSE(std::filesystem::exists(lastRecording));
}

TEST_F(TranscriptionFeatureTest, HotKeyPressedDuringTranscriptionCancelsItFirst) {
  Latch transcribing;
  transcribeUntilCancelled(transcribing);
  auto store = makeStore();
  dictate(*store);
  ASSERT_TRUE(transcribing.wait());
  const auto at = store->clock().now();
  store->send(F::hotKeyPressed{});
  // The press itself changes nothing. It leads to a cancel and then a start, in that order; the
  // other way round the cancel would end the new recording.
  store->receive(F::cancel{}, [](F::State& s) { s.isTranscribing = s.isPrewarming = false; });
  // The clock has not moved since the press, so the new recording starts at the time read above.
  store->receive(F::startRecording{}, [&](F::State& s) { started(s, at); });
  store->send(F::cancel{}, [](F::State& s) { s.isRecording = false; });
}

TEST_F(TranscriptionFeatureTest, DiscardStopsSilentlyAndOnlyWhileRecording) {
  auto store = makeStore();
  store->send(F::discard{});  // not recording: nothing
  start(*store);
  callsWhenQuiet(*store);
  store->send(F::discard{}, [](F::State& s) { s.isRecording = false; });
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"allowSleep", "stopRecording"}));
  EXPECT_FALSE(std::filesystem::exists(lastRecording));
}

TEST_F(TranscriptionFeatureTest, CancelDuringReviewBecomesReviewCancel) {
  auto store = makeStore();
  const auto pending = enterPendingReview(*store, "waiting").audioURL;
  // With a review pending the cancel itself changes no state. It is passed on as reviewCancel, so
  // both ways of dismissing a review share one clean-up.
  store->send(F::cancel{});
  store->receive(F::reviewCancel{}, [](F::State& s) {
    s.pendingReview.reset();
    s.previewText.clear();
  });
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"sound cancel"}));
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(TranscriptionFeatureTest, ForceQuitPhrasesDeleteTheRecordingAndEndTheApplication) {
  struct Case {
    const char* text;
    bool quits;
  };
  // The first three show that case, punctuation, a hyphen and an umlaut make no difference. The
  // last two show that an extra word before or after the phrase turns it back into ordinary text,
  // which is delivered.
  for (const auto& c : {Case{"Force, Quit Murla!", true}, Case{"force-quit Kiv now", true},
                        Case{"FÖRCE QUIT MURLA", true}, Case{"please force quit murla", false},
                        Case{"force quit murla today", false}}) {
    SCOPED_TRACE(c.text);
    settings().withLock([](MurlaSettings& s) { s.showTranscriptPreviewPanel = false; });
    auto store = makeStore();
    const auto recording = newRecordingFile();
    store->send(F::transcriptionResult{c.text, recording});
    const auto log = callsWhenQuiet(*store);
    // On a quit phrase "terminate" is the one call: the phrase is neither filed nor pasted.
    if (c.quits) EXPECT_EQ(log, (std::vector<std::string>{"terminate"}));
    else EXPECT_EQ(log.back(), "sound pasteTranscript");
    EXPECT_FALSE(std::filesystem::exists(recording));  // deleted or filed
  }
}

TEST_F(TranscriptionFeatureTest, EmptyTranscriptBeforeOrAfterTheWordRulesDeletesItsRecordingOnly) {
  settings().withLock([](MurlaSettings& s) {
    s.wordRemovalsEnabled = true;
    // A pattern, not a plain word: "um+" matches all of "umm" and leaves an empty text. The first
    // case is empty before the rules, the second after them.
    s.wordRemovals = {WordRemoval{Uuid::random(), true, "um+"}};
  });
  for (const char* text : {"", "umm"}) {
    SCOPED_TRACE(text);
    auto store = makeStore();
    const auto recording = newRecordingFile();
    store->send(F::previewUpdated{"partial"}, [](F::State& s) { s.previewText = "partial"; });
    store->send(F::transcriptionResult{text, recording});  // the preview stays as it was
    // No save, paste or sound: to the user an empty transcript is as if nothing had been said.
    EXPECT_EQ(callsWhenQuiet(*store), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(recording));
  }
}

TEST_F(TranscriptionFeatureTest, WordRulesAndRefineAreSkippedWhileTheScratchpadHasFocus) {
  settings().withLock([](MurlaSettings& s) {
    s.wordRemovalsEnabled = true;
    s.wordRemovals = {WordRemoval{Uuid::random(), true, "um"}};
    // Follow the text through both rules: "um hello comma world" loses "um" and becomes "hello
    // comma world", then "comma" turns into "," and gives "hello , world". The spaces around the
    // comma stay.
    s.wordRemappings = {WordRemapping{Uuid::random(), true, "comma", ","}};
    s.refine.isEnabled = true;
    s.showTranscriptPreviewPanel = false;
    s.saveTranscriptionHistory = false;
  });
  const std::string text = "um hello comma world";
  struct Case {
    bool focused;
    std::vector<std::string> calls;
  };
  for (const auto& c : {Case{true, {"paste um hello comma world", "sound pasteTranscript"}},
                        Case{false, {"refine hello , world for ?", "paste Refined: hello , world", "sound pasteTranscript"}}}) {
    SCOPED_TRACE(c.focused);
    Shared<bool>(SharedFlags::isRemappingScratchpadFocused()).set(c.focused);
    auto store = makeStore();
    // isRefining is expected only when the scratchpad is not focused. With the focus there the
    // text goes out word for word, even though both rules and the refine pass are switched on.
    store->send(F::transcriptionResult{text, newRecordingFile()}, [&](F::State& s) { s.isRefining = !c.focused; });
    if (!c.focused) store->receive(F::refineFinished{}, [](F::State& s) { s.isRefining = false; });
    EXPECT_EQ(callsWhenQuiet(*store), c.calls);
  }
}

TEST_F(TranscriptionFeatureTest, RefinedTextReplacesThePreviewAndIsDelivered) {
  settings().withLock([](MurlaSettings& s) { s.refine.isEnabled = true; });
  auto store = makeStore();
  const auto recording = newRecordingFile();
  store->send(F::transcriptionResult{"hello", recording}, [](F::State& s) {
    // The raw text is shown while the refine pass runs, and replaced when its answer arrives.
    s.previewText = "hello";
    s.isRefining = true;
  });
  store->receive(F::refineFinished{}, [](F::State& s) { s.isRefining = false; });
  // The refined text comes as its own action after refineFinished. The same text is then filed and
  // pasted; the raw one is not kept in the history.
  store->receive(F::previewUpdated{"Refined: hello"}, [](F::State& s) { s.previewText = "Refined: hello"; });
  store->receive(F::transcriptDelivered{});
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"refine hello for ?", "save Refined: hello",
                                                              "paste Refined: hello", "sound pasteTranscript"}));
  store->cancelInFlightEffects();
}

TEST_F(TranscriptionFeatureTest, RefineFailureFallsBackOrKeepsTheTranscriptInReview) {
  refine = [](const std::string&, std::stop_token) { return std::unexpected(RefineError::timedOut()); };
  for (bool fallback : {true, false}) {
    SCOPED_TRACE(fallback);
    settings().withLock([&](MurlaSettings& s) {
      s.refine.isEnabled = true;
      s.refine.fallbackOnError = fallback;
      s.showTranscriptPreviewPanel = false;
      s.saveTranscriptionHistory = false;
    });
    auto store = makeStore();
    const auto recording = newRecordingFile();
    store->send(F::transcriptionResult{"hello", recording}, [](F::State& s) { s.isRefining = true; });
    store->receive(F::refineFinished{}, [](F::State& s) { s.isRefining = false; });
    if (fallback) {
      EXPECT_EQ(callsWhenQuiet(*store),
                (std::vector<std::string>{"refine hello for ?", "paste hello", "sound pasteTranscript"}));
      continue;
    }
    const auto message = RefineError::timedOut().message();
    // The error names no file. One that did would have its recording deleted, and the review that
    // follows still needs it.
    store->receive(F::transcriptionError{message, std::nullopt}, [&](F::State& s) { s.error = message; });
    const F::PendingReview review{"hello", 0.0, std::nullopt, std::nullopt, std::nullopt, recording};
    // The review is entered although review before paste was not switched on, and the text is
    // shown although the panel is off: without a fallback this is how the user gets at the raw
    // transcript. Its duration is 0.0 because no recording was started here.
    store->receive(F::enterReview{review}, [&](F::State& s) {
      s.pendingReview = review;
      s.previewText = "hello";
    });
    EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"refine hello for ?"}));  // nothing inserted, no sound
    EXPECT_TRUE(std::filesystem::exists(recording));
  }
}

TEST_F(TranscriptionFeatureTest, ACancelOfALaterDictationLeavesAnEarlierOneInRefineToBeFiledAndInserted) {
  // Dictation 1's refine pass waits for a slow Ollama server while dictation 2 starts and is cancelled.
  FakeOllamaServer ollama;
  ollama.setChatContent("Hello, world.");
  // Set before the store exists, so that the first request is already held.
  ollama.holdReplies();
  settings().withLock([&](MurlaSettings& s) {
    s.refine.isEnabled = true;
    s.refine.runtimeMode = RefineRuntimeMode::ollama;
    s.refine.endpoint = ollama.endpoint();
    s.showTranscriptPreviewPanel = false;
  });
  // Uses the real client against the fake server, so the test also covers a request that is really
  // waiting on the network when the cancel comes.
  refine = [this](const std::string& text, std::stop_token stop) {
    return LLMRefinementClient::live().refine(text, std::nullopt, std::nullopt, settings().get().refine, stop);
  };
  auto store = makeStore();
  const auto first = dictate(*store);
  store->receive(F::transcriptionResult{"hello world", first}, [](F::State& s) {
    s.isTranscribing = s.isPrewarming = false;
    s.isRefining = true;
  });
  // From here on dictation 1 is known to be inside its refine pass, with its request at the
  // server.
  ollama.waitUntilHeld();

  start(*store);
  // Just isRecording changes; isRefining still belongs to dictation 1 and stays true until its
  // answer arrives.
  store->send(F::cancel{}, [](F::State& s) { s.isRecording = false; });  // dictation 1 is still refining
  ollama.releaseReplies();
  store->receive(F::refineFinished{}, [](F::State& s) { s.isRefining = false; });
  const auto log = callsWhenQuiet(*store);
  // Read after the wait, since the recorder sets it on an effect thread when dictation 2 is
  // stopped.
  const auto second = lastRecording;
  EXPECT_NE(std::find(log.begin(), log.end(), "sound cancel"), log.end()) << "dictation 2 was cancelled";
  EXPECT_FALSE(std::filesystem::exists(second));
  // Each call is searched for by itself, because the clean-up of dictation 2 may interleave with
  // the delivery of dictation 1.
  for (const char* call : {"save Hello, world.", "paste Hello, world.", "sound pasteTranscript"})
    EXPECT_NE(std::find(log.begin(), log.end(), call), log.end()) << call;

  const auto filed = history().get().history;
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].text, "Hello, world.");
  EXPECT_TRUE(std::filesystem::exists(filed[0].audioPath)) << "dictation 1 is filed with its recording";
  EXPECT_FALSE(std::filesystem::exists(first)) << "moved into the history";
}

TEST_F(TranscriptionFeatureTest, ACancelEndsTheDictationThatRecordsNotAnEarlierOneBeingTranscribed) {
  // Dictation 1 is transcribed while dictation 2, started by the second tap of a double tap, records.
  Latch transcribing;
  transcribeUntilCancelled(transcribing);
  auto store = makeStore();
  const auto first = dictate(*store);
  ASSERT_TRUE(transcribing.wait());
  start(*store);
  store->send(F::cancel{}, [](F::State& s) { s.isRecording = false; });  // still transcribing dictation 1
  std::vector<std::string> seen;  // dictation 1's transcription keeps running: no waiting until quiet
  ASSERT_TRUE(eventually([&] {
    // take() empties the log, so what each poll finds is collected in `seen`; otherwise a call
    // seen by one poll would be lost to the next.
    auto more = calls.take();
    seen.insert(seen.end(), more.begin(), more.end());
    return std::find(seen.begin(), seen.end(), "sound cancel") != seen.end();
  }));
  // The cancel sound is taken as the sign that dictation 2's clean-up is through, so its file is
  // checked after it was heard.
  EXPECT_FALSE(std::filesystem::exists(tempFolder() / "recording-2.wav")) << "dictation 2's recording is deleted";
  EXPECT_TRUE(std::filesystem::exists(first)) << "dictation 1's is still being transcribed";

  // The next cancel is meant for dictation 1, which is all that runs now.
  store->send(F::cancel{}, [](F::State& s) { s.isTranscribing = s.isPrewarming = false; });
  callsWhenQuiet(*store);
  EXPECT_FALSE(std::filesystem::exists(first));
}

// A full disk: each transcript is inserted all the same and the user told; the recordings wait, kept
// where neither the next dictation nor a leftover clean-up removes them, and are filed first, in their
// order, by the first dictation that can file.
TEST_F(TranscriptionFeatureTest, FilingFailureInsertsTheTextAndKeepsTheRecordingForTheNextFiling) {
  settings().withLock([](MurlaSettings& s) { s.showTranscriptPreviewPanel = false; });
  int dictations = 0;
  transcribe = [&dictations](const std::filesystem::path&, std::stop_token) -> std::expected<std::string, TranscriptionError> {
    // Numbered texts let the history show which dictation each entry came from, and in what order.
    return "dictation " + std::to_string(++dictations);
  };
  const std::string message =
      "The history could not be saved: " + std::make_error_code(std::errc::no_space_on_device).message();
  auto store = makeStore();
  std::vector<std::filesystem::path> recorded;
  // One dictation, delivered as a review paste after the first (the other way out of a filing).
  auto dictation = [&](const std::string& text, bool fails) {
    SCOPED_TRACE(text);
    const auto recording = dictate(*store);
    // Collected so that the end of the test can check that none of the three files is left in its
    // first place.
    recorded.push_back(recording);
    store->receive(F::transcriptionResult{text, recording}, [](F::State& s) { s.isTranscribing = s.isPrewarming = false; });
    if (fails) {
      // The failure sets both fields. The notice goes away by itself after its delay, while the
      // error stays until the next stop clears it, as dictate() expects.
      store->receive(F::historyNotSaved{message}, [&](F::State& s) { s.error = s.notice = message; });
      store->advance(TranscriptionEffects::noticeDismissDelay);
      store->receive(F::dismissNotice{}, [](F::State& s) { s.notice.reset(); });
    }
    const auto log = callsWhenQuiet(*store);
    EXPECT_NE(std::find(log.begin(), log.end(), "paste " + text), log.end()) << "the text is inserted";
    EXPECT_EQ(log.back(), "sound pasteTranscript");
  };

  failFiling = true;
  dictation("dictation 1", true);
  dictation("dictation 2", true);
  EXPECT_TRUE(history().get().history.empty());
  EXPECT_EQ(recordingsIn(keptFolder()).size(), 2u) << "both recordings are kept";
  // What cleans up after an earlier run leaves them alone.
  EXPECT_EQ(LeftoverRecordings::remove(tempFolder()), 0u);

  failFiling = false;
  // Now filing works, so this one dictation files all three: the two kept ones and its own.
  dictation("dictation 3", false);
  const auto filed = history().get().history;
  ASSERT_EQ(filed.size(), 3u);
  for (std::size_t i = 0; i < filed.size(); ++i) {
    // The index runs against the numbers: entry 0 is "dictation 3" and entry 2 is "dictation 1".
    EXPECT_EQ(filed[i].text, "dictation " + std::to_string(3 - i)) << "newest first";
    EXPECT_TRUE(std::filesystem::exists(filed[i].audioPath)) << filed[i].text;
    EXPECT_EQ(filed[i].audioPath.parent_path().filename(), "Recordings");
  }
  // Entries 2 and 1 are dictations 1 and 2. Both were filed during the third, so equal times would
  // mean that the time of filing had been used.
  EXPECT_LT(filed[2].timestamp, filed[1].timestamp) << "kept under the time of its dictation";
  EXPECT_TRUE(recordingsIn(keptFolder()).empty());
  for (const auto& recording : recorded) EXPECT_FALSE(std::filesystem::exists(recording));
}

// The ways out of a review that could not be filed still hand the text over.
TEST_F(TranscriptionFeatureTest, ReviewThatCannotBeFiledIsStillPastedOrCopied) {
  failFiling = true;
  const std::string message =
      "The history could not be saved: " + std::make_error_code(std::errc::no_space_on_device).message();
  // Pairs each way out of a review with the call that hands the text over.
  for (const auto& [action, handover] : {std::pair<F::Action, std::string>{F::reviewPaste{}, "pasteToCapturedTarget hello"},
                                         std::pair<F::Action, std::string>{F::reviewCopy{}, "copy hello"}}) {
    SCOPED_TRACE(handover);
    auto store = makeStore();
    const auto recording = enterPendingReview(*store, "hello").audioURL;
    store->send(action, [](F::State& s) { s.pendingReview.reset(); });
    store->receive(F::historyNotSaved{message}, [&](F::State& s) { s.error = s.notice = message; });
    // The failed save is followed by the keep, and both come before the handover, so the recording
    // is secured before the text leaves.
    EXPECT_EQ(callsWhenQuiet(*store),
              (std::vector<std::string>{"save hello", "keep hello", handover, "sound pasteTranscript"}));
    EXPECT_FALSE(std::filesystem::exists(recording));
    store->cancelInFlightEffects();  // the notice's dismissal
  }
  // One recording from each of the two cases.
  EXPECT_EQ(recordingsIn(keptFolder()).size(), 2u);
}

// A quit lets a dictation whose recording has ended finish without its refine pass: the raw transcript
// is filed with its recording and nothing is inserted, whether the quit comes while it is transcribed or
// while it is refined.
TEST_F(TranscriptionFeatureTest, QuitFilesTheRawTranscriptOfAnEndedDictationAndInsertsNothing) {
  for (const bool duringRefine : {false, true}) {
    SCOPED_TRACE(duringRefine ? "quit during the refine" : "quit during the transcription");
    SharedRegistry::Scope caseRegistry;  // the application ends once per case
    // Set within each case because the case has its own registry.
    settings().withLock([](MurlaSettings& s) {
      s.liveTranscriptPreview = false;
      s.refine.isEnabled = true;
    });
    // The second case finds the first one's entry in the file, so the test compares with this
    // count instead of expecting one entry.
    const auto filedBefore = history().get().history.size();  // the history file outlives the registry
    // `busy` opens when the service under test has been reached; `resume` lets the transcription
    // go on and plays no part when the quit comes during the refine.
    Latch busy, resume;
    transcribe = [&](const std::filesystem::path&, std::stop_token) -> std::expected<std::string, TranscriptionError> {
      if (!duringRefine) {
        busy.open();
        resume.wait();
      }
      return std::string("hello world");
    };
    // Does not return until its effect is stopped, so the second case can pass only if the quit
    // itself ends the refine pass.
    refine = [&](const std::string&, std::stop_token stop) -> std::expected<std::string, RefineError> {
      busy.open();
      waitForStop(stop);
      return std::unexpected(RefineError::network("cancelled"));
    };
    auto store = makeStore();
    const auto recording = dictate(*store);
    if (duringRefine) {
      store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
        s.isTranscribing = s.isPrewarming = false;
        s.previewText = "hello world";
        s.isRefining = true;
      });
    }
    ASSERT_TRUE(busy.wait());
    // Drops the calls made so far, the refine request included, so that the list below holds what
    // happens after the quit.
    calls.take();
    store->send(F::quit{});
    // Opened after the quit was sent, so in the first case the transcript arrives when the
    // application is already ending.
    resume.open();
    if (!duringRefine) {
      // The result is still accepted, but the preview stays empty and isRefining stays false,
      // although refining is on.
      store->receive(F::transcriptionResult{"hello world", recording},
                     [](F::State& s) { s.isTranscribing = s.isPrewarming = false; });
    }
    EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"save hello world"}));
    const auto filed = history().get().history;
    ASSERT_EQ(filed.size(), filedBefore + 1);
    EXPECT_EQ(filed[0].text, "hello world");
    EXPECT_TRUE(std::filesystem::exists(filed[0].audioPath));
    EXPECT_FALSE(std::filesystem::exists(recording)) << "moved into the history";
  }
}

TEST_F(TranscriptionFeatureTest, QuitFilesTheTranscriptWaitingForReviewAndStartsNoNewDictation) {
  auto store = makeStore();
  enterPendingReview(*store, "hello");
  // The preview text is not cleared; just the review is taken out of the state and filed.
  store->send(F::quit{}, [](F::State& s) { s.pendingReview.reset(); });
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"save hello"}));  // neither pasted nor copied
  EXPECT_FALSE(reviewing().get());
  const auto filed = history().get().history;
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].text, "hello");
  EXPECT_TRUE(std::filesystem::exists(filed[0].audioPath));

  // After a quit both the hotkey and a direct start are ignored: no state change, no further
  // action and no service call.
  store->send(F::hotKeyPressed{});
  store->send(F::startRecording{});
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{}));
}

// Past the quit's limit the effects are stopped: the recording of a dictation still being transcribed is
// kept in the history's folder, where a cancel by the user would have deleted it.
TEST_F(TranscriptionFeatureTest, ATranscriptionStoppedByTheQuitKeepsItsRecording) {
  Latch transcribing;
  transcribeUntilCancelled(transcribing);
  auto store = makeStore();
  const auto recording = dictate(*store);
  ASSERT_TRUE(transcribing.wait());
  store->send(F::quit{});
  // Plays the part of the limit running out while the transcription is still going.
  store->cancelInFlightEffects();
  EXPECT_FALSE(std::filesystem::exists(recording));
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home.appFolder() / "Recordings"))
    kept.push_back(entry.path());
  // Exactly one file, under a name that marks it as unfinished. It has no text, so there is no
  // history entry to go with it.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].filename().string().starts_with("unfinished-dictation-")) << kept[0];
  EXPECT_TRUE(history().get().history.empty());
}

TEST_F(TranscriptionFeatureTest, RecordingThatCannotStartEndsTheDictationWithAnError) {
  startFails = true;
  auto store = makeStore();
  const auto at = store->clock().now();
  store->send(F::hotKeyPressed{});
  // The state shows a recording before the recorder has answered, so a failed start has to be
  // undone by the cancel that follows.
  store->receive(F::startRecording{}, [&](F::State& s) { started(s, at); });
  store->receive(F::cancel{}, [](F::State& s) { s.isRecording = false; });
  // Comes after the cancel and carries a message for the user, not the recorder's own "no source".
  store->receive(F::transcriptionError{"No microphone is available to record from.", std::nullopt},
                 [](F::State& s) { s.error = "No microphone is available to record from."; });
  store->send(F::hotKeyReleased{});  // the release finds nothing recording
  auto log = callsWhenQuiet(*store);
  EXPECT_NE(std::find(log.begin(), log.end(), "allowSleep"), log.end());  // the display may sleep again
}

TEST_F(TranscriptionFeatureTest, ReviewPasteThatCouldNotPastePlaysNoSoundAndSaysSo) {
  reviewPasteResult = ReviewPasteResult::notPasted;
  settings().withLock([](MurlaSettings& s) { s.saveTranscriptionHistory = false; });
  auto store = makeStore();
  const auto recording = newRecordingFile();
  F::PendingReview review{"hello", 1.0, std::nullopt, std::nullopt, std::nullopt, recording};
  store->send(F::enterReview{review}, [&](F::State& s) {
    s.pendingReview = review;
    s.previewText = "hello";
  });
  store->send(F::reviewPaste{}, [](F::State& s) { s.pendingReview.reset(); });
  const std::string message = "The transcript could not be pasted; it is on the clipboard.";
  // The error also clears the preview, whereas a paste that works leaves the text there.
  store->receive(F::transcriptionError{message, std::nullopt}, [&](F::State& s) {
    s.error = message;
    s.previewText.clear();
  });
  // With the history off there is no save, and the paste is the last call because the sound is
  // left out.
  EXPECT_EQ(callsWhenQuiet(*store), (std::vector<std::string>{"pasteToCapturedTarget hello"}));
}

// Keys still held kept the paste from being posted: the transcript is filed, no paste sound, and the user
// is told where the text is.
TEST_F(TranscriptionFeatureTest, DeliveryThatCouldNotPastePlaysNoSoundAndSaysSo) {
  pasteSucceeds = false;
  auto store = makeStore();
  const auto recording = dictate(*store);
  store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
    s.isTranscribing = false;
    s.isPrewarming = false;
    s.previewText = "hello world";
  });
  const std::string message = "The transcript could not be pasted; it is on the clipboard.";
  // Takes the place of transcriptDelivered, which is not sent when the paste fails.
  store->receive(F::transcriptionError{message, std::nullopt}, [&](F::State& s) {
    s.error = message;
    s.previewText.clear();
  });
  const auto log = callsWhenQuiet(*store);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "paste hello world");
  ASSERT_EQ(history().get().history.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(history().get().history[0].audioPath));
}

TEST_F(TranscriptionFeatureTest, TranscriptionErrorResetsTheStateAndDeletesTheRecording) {
  transcribe = [](const std::filesystem::path&, std::stop_token) -> std::expected<std::string, TranscriptionError> {
    return std::unexpected(TranscriptionError{"Parakeet", -1, "Model not loaded"});
  };
  auto store = makeStore();
  const auto recording = dictate(*store);
  // The error carries the recording, which tells the reducer which file to delete.
  store->receive(F::transcriptionError{"Model not loaded", recording}, [](F::State& s) {
    s.isTranscribing = s.isPrewarming = false;
    s.error = "Model not loaded";
  });
  callsWhenQuiet(*store);
  EXPECT_FALSE(std::filesystem::exists(recording));
  // Without a file and outside a dictation the error is just recorded; nothing else in the state
  // changes.
  store->send(F::transcriptionError{"Other", std::nullopt}, [](F::State& s) { s.error = "Other"; });
}

TEST_F(TranscriptionFeatureTest, DismissPreviewKeepsTheTextDuringARecordingOrReview) {
  auto store = makeStore();
  store->send(F::previewUpdated{"kept"}, [](F::State& s) { s.previewText = "kept"; });
  // The start clears "kept", as started() checks, so the text that must survive is the partial one
  // sent next.
  start(*store);
  store->send(F::previewUpdated{"partial"}, [](F::State& s) { s.previewText = "partial"; });
  // Stands for a dismissal left over from an earlier dictation, arriving while this one records:
  // it must change nothing.
  store->send(F::dismissPreview{});
  store->send(F::discard{}, [](F::State& s) {
    s.isRecording = false;
    s.previewText.clear();
  });
}

// The base constructor runs first and turns the live preview off; this one turns it back on for
// the tests below.
class LivePreviewTest : public TranscriptionFeatureTest {
 protected:
  LivePreviewTest() {
    settings().withLock([](MurlaSettings& s) { s.liveTranscriptPreview = true; });
  }
};

TEST_F(LivePreviewTest, AsksForPartialTextEveryIntervalOnceSamplesExist) {
  // Atomic because the preview effect reads it on its own thread.
  std::atomic<bool> haveSamples = false;
  liveSamples = [&]() -> std::optional<std::vector<float>> {
    if (!haveSamples) return std::nullopt;
    return std::vector<float>(16000, 0.1f);
  };
  partialText = "hel";
  auto store = makeStore();
  start(*store);
  store->advance(900ms);  // no samples yet: no request
  // Makes sure the effect has finished its first round before the samples appear, so that the
  // first interval cannot see them.
  ASSERT_TRUE(store->waitUntilQuiet());
  haveSamples = true;     // the effect sleeps; it reads this after the next advance
  store->advance(900ms);
  store->receive(F::previewUpdated{"hel"}, [](F::State& s) { s.previewText = "hel"; });
  partialText = "";  // an empty answer sends nothing
  store->advance(900ms);
  store->advance(1ms);
  auto log = calls.take();
  // Three intervals have passed: the one at 900 ms had no samples and asked for nothing, those at
  // 1800 and 2700 ms asked once each. The empty answer still counts as a request.
  EXPECT_EQ(std::count(log.begin(), log.end(), "transcribePartial 16000 parakeet-tdt-0.6b-v3-coreml auto"), 2);
  store->send(F::cancel{}, [](F::State& s) {
    s.isRecording = false;
    s.previewText.clear();
  });
}

// The release cancels the preview's partial request while the engine works on it, so that the final
// transcription never waits for a preview decode.
TEST_F(LivePreviewTest, TheReleaseStopsThePartialRequestInProgress) {
  Latch partialStarted;
  std::atomic<bool> stoppedWhileRunning = false;
  duringPartial = [&](std::stop_token stop) {
    partialStarted.open();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, 10s, [] { return false; });  // a safety limit, not a delay
    // Tells the two ways out of the wait apart: true if the stop was requested, false if the ten
    // seconds ran out.
    stoppedWhileRunning = stop.stop_requested();
  };
  liveSamples = [] { return std::vector<float>(16000, 0.1f); };
  auto store = makeStore();
  start(*store);
  store->advance(900ms);
  ASSERT_TRUE(partialStarted.wait());
  // Worked out before the release, because the recorder raises the counter when it stops.
  const auto recording = tempFolder() / ("recording-" + std::to_string(recordings + 1) + ".wav");
  // The steps of dictate() are written out here because the test must wait for the partial request
  // between the start and the release. The 900 ms held so far are above the minimum for a press.
  store->send(F::hotKeyReleased{});
  store->receive(F::stopRecording{}, [](F::State& s) {
    s.isRecording = false;
    s.isTranscribing = true;
    s.isPrewarming = true;
    s.error.reset();
  });
  store->receive(F::transcriptionResult{"hello world", recording}, [](F::State& s) {
    s.isTranscribing = false;
    s.isPrewarming = false;
    s.previewText = "hello world";
  });
  store->receive(F::transcriptDelivered{});
  // Checked once the final text has been delivered, by when the partial request must have been cut
  // short.
  EXPECT_TRUE(stoppedWhileRunning);
  ASSERT_TRUE(store->waitUntilQuiet());
  store->advance(1200ms);
  store->receive(F::dismissPreview{}, [](F::State& s) { s.previewText.clear(); });
}

TEST_F(LivePreviewTest, StreamingModelStartsOneSessionAndFeedsIt) {
  settings().withLock([](MurlaSettings& s) { s.selectedModel = "parakeet-flash"; });
  partialText = "hi";
  auto store = makeStore();
  start(*store);
  // Long enough for one feed and too short for a second, as the count below shows.
  store->advance(350ms);
  store->receive(F::previewUpdated{"hi"}, [](F::State& s) { s.previewText = "hi"; });
  auto log = calls.take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "flashSessionStart"), 1);
  // The streaming model is fed through its session, so the samples appear under flashSessionFeed
  // and not under transcribePartial.
  EXPECT_EQ(std::count(log.begin(), log.end(), "flashSessionFeed 1600"), 1);
  store->send(F::discard{}, [](F::State& s) {
    s.isRecording = false;
    s.previewText.clear();
  });
}

TEST_F(LivePreviewTest, RunsOnlyWithThePreviewPanelOn) {
  settings().withLock([](MurlaSettings& s) { s.showTranscriptPreviewPanel = false; });
  auto store = makeStore();
  start(*store);
  // Covers two of the 900 ms intervals, so a preview that ran in spite of the setting would have
  // asked by now.
  store->advance(2s);
  auto log = calls.take();
  // Matched by prefix, so that a request counts whatever its sample number, model or language.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& c) { return c.starts_with("transcribePartial"); }), 0);
  store->send(F::discard{}, [](F::State& s) { s.isRecording = false; });
}

}  // namespace
