/*
 * Drives the reducer through a store and checks the state changes, the shared history and what
 * reached the clients. The fixture's tests use fakes whose behaviour is chosen by file name or
 * text, so a playback that lasts, ends or fails needs no sound and no real recording. The last two
 * tests use the live persistence and audio clients instead, with real files in a temporary home.
 * Effects run apart from the test's thread, so results are read after a receive or
 * waitUntilQuiet(), and records shared with effects are guarded by a mutex.
 */
#include "Murla/Features/History/HistoryFeature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <condition_variable>
#include <mutex>

#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/SinkMonitor.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/TestStore.h"

namespace fs = std::filesystem;
using F = HistoryFeature;

namespace {

// Plays nothing: a file named "*.hold.wav" plays until stopped, "*.missing.wav" fails, any other finishes
// at once.
struct FakePlayer {
  // Guards played, which effects write while a test may read it.
  std::mutex mutex;
  // The _any variant is needed because only it has a wait that takes a stop token.
  std::condition_variable_any stopped;
  std::vector<fs::path> played;

  // The client's function points back to this object, so the fake has to outlive each store that
  // uses the client.
  AudioPlayerClient client() {
    AudioPlayerClient player;
    player.play = [this](const fs::path& file, std::stop_token stop) -> std::expected<AudioPlayerClient::End, AudioPlayerError> {
      std::unique_lock lock(mutex);
      // Like the real player: a playback stopped before it began plays nothing. (Checked under the lock,
      // so the recorded order is the order of the presses.)
      if (stop.stop_requested()) return AudioPlayerClient::End::stopped;
      // Recorded before the outcome is chosen, so a file that fails is listed too.
      played.push_back(file);
      const std::string name = file.filename().string();
      if (name.ends_with(".missing.wav")) return std::unexpected(AudioPlayerError{"No such file or directory"});
      if (!name.ends_with(".hold.wav")) return AudioPlayerClient::End::finished;
      // The predicate is always false, so only a stop request ends the wait. The wait releases the
      // mutex meanwhile, which lets the next playback record itself.
      stopped.wait(lock, stop, [] { return false; });
      return AudioPlayerClient::End::stopped;
    };
    return player;
  }
};

// Records deletions in order; the recording of "b" cannot be deleted.
struct FakePersistence {
  // Guards deleted, which is filled from effects.
  std::mutex mutex;
  std::vector<std::string> deleted;

  TranscriptPersistenceClient client() {
    TranscriptPersistenceClient persistence;
    persistence.deleteAudio = [this](Transcript transcript) -> std::expected<void, std::error_code> {
      std::lock_guard lock(mutex);
      // Returns before recording, so a failed deletion is missing from the list the tests compare.
      if (transcript.text == "b") return std::unexpected(std::make_error_code(std::errc::permission_denied));
      deleted.push_back(transcript.text);
      return {};
    };
    return persistence;
  }
  // A copy made under the lock, so a test can sort or compare it while effects go on.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return deleted;
  }
};

// The path only has to carry the name that FakePlayer looks at; the fakes open no file.
Transcript entry(const std::string& text, const std::string& audioName) {
  return Transcript{Uuid::random(), std::chrono::system_clock::now(), text, "/recordings/" + audioName, 1.0, {}, {}};
}

std::vector<std::string> texts(const TranscriptionHistory& history) {
  std::vector<std::string> result;
  for (const auto& t : history.history) result.push_back(t.text);
  return result;
}

// Members are built in the order they are declared: the temporary home and the registry scope
// stand before the shared history, so that it is opened inside them. The constructor's body runs
// last and can therefore already use the three entries and both fakes.
class HistoryFeatureTest : public ::testing::Test {
 protected:
  HistoryFeatureTest() {
    history.set(TranscriptionHistory{{a, b, c}});
    dependencies.set(player.client());
    dependencies.set(persistence.client());
  }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<TranscriptionHistory> history{historyFileKey()};
  // a and c play until they are stopped, b finishes at once; b is also the one whose deletion
  // fails.
  Transcript a = entry("a", "a.hold.wav"), b = entry("b", "b.wav"), c = entry("c", "c.hold.wav");
  FakePlayer player;
  FakePersistence persistence;
  Dependencies dependencies;
};

// Follows the tag through five presses: a starts as 1, a again stops and leaves 1, a starts as 2,
// c replaces it as 3, and b replaces that as 4 and finishes by itself.
TEST_F(HistoryFeatureTest, PlayTogglesAndAnotherRowStopsTheFirst) {
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // The function given to send() makes the expected change on a copy of the expected state;
  // without one, no change is expected.
  store.send(F::playTranscript{a.id}, [&](F::State& s) { s.playingTranscriptID = a.id, s.playbackTag = 1; });
  store.send(F::playTranscript{a.id}, [](F::State& s) { s.playingTranscriptID.reset(); });
  store.send(F::playTranscript{a.id}, [&](F::State& s) { s.playingTranscriptID = a.id, s.playbackTag = 2; });
  store.send(F::playTranscript{c.id}, [&](F::State& s) { s.playingTranscriptID = c.id, s.playbackTag = 3; });
  // The stopped playbacks send nothing; a stale finish (of playback 2) changes nothing.
  store.send(F::playbackFinished{2});
  store.send(F::playTranscript{b.id}, [&](F::State& s) { s.playingTranscriptID = b.id, s.playbackTag = 4; });
  store.receive(F::playbackFinished{4}, [](F::State& s) { s.playingTranscriptID.reset(); });
  // Tag 4 is still the latest and passes the comparison, but the identifier it would clear is
  // already empty.
  store.send(F::playbackFinished{4});  // while nothing plays: no change
  std::lock_guard lock(player.mutex);
  // Only the last entry is certain: an earlier playback may have been stopped before it began, and
  // then it was not recorded.
  ASSERT_FALSE(player.played.empty());
  EXPECT_EQ(player.played.back(), b.audioPath);
}

TEST_F(HistoryFeatureTest, ARecordingThatCannotBePlayedIsLoggedAndClearsThePlayback) {
  const Transcript gone = entry("gone", "gone.missing.wav");
  // Added through the lock to the three entries the fixture has set, so the reducer finds it by
  // its identifier.
  history.withLock([&](TranscriptionHistory& h) { h.history.push_back(gone); });
  CapturedLog log;
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // A held playback runs first, so the failing one also has to replace it; the finish that arrives
  // carries tag 2, not 1.
  store.send(F::playTranscript{a.id}, [&](F::State& s) { s.playingTranscriptID = a.id, s.playbackTag = 1; });
  store.send(F::playTranscript{gone.id}, [&](F::State& s) { s.playingTranscriptID = gone.id, s.playbackTag = 2; });
  store.receive(F::playbackFinished{2}, [](F::State& s) { s.playingTranscriptID.reset(); });
  EXPECT_TRUE(log.contains("Failed to play audio: No such file or directory"));
  // An identifier that is not in the list stops what plays and starts nothing.
  store.send(F::playTranscript{a.id}, [&](F::State& s) { s.playingTranscriptID = a.id, s.playbackTag = 3; });
  // No tag is expected to change: it moves on only when a playback starts, so it stays 3.
  store.send(F::playTranscript{Uuid::random()}, [](F::State& s) { s.playingTranscriptID.reset(); });
}

TEST_F(HistoryFeatureTest, DeletingStopsOnlyThePlayingRowAndDeletesItsRecordingAfterwards) {
  {
    // The inner block ends the store's life before the history is read again as a new run would
    // read it.
    TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
    store.send(F::playTranscript{a.id}, [&](F::State& s) { s.playingTranscriptID = a.id, s.playbackTag = 1; });
    // An unknown identifier leaves the list and the playback alone, unlike playTranscript, which
    // stops what plays.
    store.send(F::deleteTranscript{Uuid::random()});
    EXPECT_EQ(texts(history.get()), (std::vector<std::string>{"a", "b", "c"}));
    store.send(F::deleteTranscript{c.id});  // another row: the playback goes on
    EXPECT_EQ(texts(history.get()), (std::vector<std::string>{"a", "b"}));
    store.send(F::deleteTranscript{a.id}, [](F::State& s) { s.playingTranscriptID.reset(); });
    EXPECT_EQ(texts(history.get()), (std::vector<std::string>{"b"}));
    // The entries leave the list during send(), but the recordings are deleted by effects, so the
    // record is complete only once these have ended.
    ASSERT_TRUE(store.waitUntilQuiet());
    auto deleted = persistence.taken();  // two effects of their own: in either order
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"a", "c"}));
  }
  // The file was written through: the next run reads the list without the deleted entries.
  Storage::FileWriter::flushAll();
  // Hides the fixture's scope, so the Shared below starts from the file and not from the value
  // already in memory.
  SharedRegistry::Scope nextRun;
  EXPECT_EQ(texts(Shared<TranscriptionHistory>(historyFileKey()).get()), std::vector<std::string>{"b"});
}

// Plays the last entry, so the deletion has something to stop, and expects the whole list to go
// although one recording stays.
TEST_F(HistoryFeatureTest, DeleteAllStopsPlaybackEmptiesTheListAndDeletesInOrderPastAFailure) {
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::playTranscript{c.id}, [&](F::State& s) { s.playingTranscriptID = c.id, s.playbackTag = 1; });
  // Changes no state itself; the stop and the emptying come with the confirmDeleteAll received
  // next.
  store.send(F::deleteAllTranscripts{});
  store.receive(F::confirmDeleteAll{}, [](F::State& s) { s.playingTranscriptID.reset(); });
  EXPECT_TRUE(history.get().history.empty());
  ASSERT_TRUE(store.waitUntilQuiet());
  // Compared without sorting, because one effect deletes the whole list in its order; the two
  // separate deletions in the test above had to be sorted.
  EXPECT_EQ(persistence.taken(), (std::vector<std::string>{"a", "c"})) << "b fails and c is still deleted";

  store.send(F::confirmDeleteAll{});  // on an empty list: nothing to delete
  ASSERT_TRUE(store.waitUntilQuiet());
  EXPECT_EQ(persistence.taken().size(), 2u);
}

TEST_F(HistoryFeatureTest, CopyPutsTheTextOnTheClipboardAndNavigationChangesNothing) {
  // Declared before the store, as is copied, so both still exist while the store and its effects
  // are being destroyed.
  std::mutex mutex;
  std::vector<std::string> copied;
  PasteboardClient pasteboard;
  pasteboard.copy = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    copied.push_back(text);
  };
  // Put in place before the store is built from these dependencies.
  dependencies.set(pasteboard);
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // Text outside ASCII has to arrive unchanged.
  store.send(F::copyToClipboard{"Café at 3pm."});
  store.send(F::navigateToSettings{});
  ASSERT_TRUE(store.waitUntilQuiet());
  std::lock_guard lock(mutex);
  EXPECT_EQ(copied, std::vector<std::string>{"Café at 3pm."});
}

// With the real persistence service: a recording in "Recordings" is deleted with its entry; a path in the
// history file that points elsewhere is never deleted.
TEST(HistoryFeatureDeletion, OnlyRecordingsInsideTheRecordingsFolderAreDeleted) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  const fs::path kept = Storage::recordingsFolder().value() / "1700000000.0.wav";
  const fs::path elsewhere = home.home() / "precious.wav";
  // Begins with the recordings folder but leads out of it through "..", so comparing the
  // beginnings of the paths would not be enough to keep this file.
  const fs::path sneaky = Storage::recordingsFolder().value() / ".." / "kiv_settings.json";
  // All three files are really written; otherwise the checks for existence at the end would prove
  // nothing about the deletion.
  for (const auto& file : {kept, elsewhere, sneaky}) std::ofstream(file) << "data";
  const Transcript inside{Uuid::random(), {}, "inside", kept, 1, {}, {}};
  const Transcript outside{Uuid::random(), {}, "outside", elsewhere, 1, {}, {}};
  const Transcript climbing{Uuid::random(), {}, "climbing", sneaky, 1, {}, {}};
  Shared<TranscriptionHistory>(historyFileKey()).set(TranscriptionHistory{{inside, outside, climbing}});

  Dependencies dependencies;
  dependencies.set(TranscriptPersistenceClient::live());
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::deleteAllTranscripts{});
  // Nothing was playing, so no state change is expected.
  store.receive(F::confirmDeleteAll{});
  ASSERT_TRUE(store.waitUntilQuiet());
  // All three entries leave the list, even those whose files are kept.
  EXPECT_TRUE(Shared<TranscriptionHistory>(historyFileKey()).get().history.empty());
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::exists(sneaky));
}

// The real thing: the recording is decoded and played through the sound server; its end comes back as
// one playbackFinished on the main thread.
TEST(HistoryFeaturePlayback, ARecordingIsHeardAndItsEndArrivesOnce) {
  MURLA_REQUIRE_PULSE();
  TemporaryHome home;
  SharedRegistry::Scope scope;
  const fs::path file = Storage::recordingsFolder().value() / "1700000000.5.wav";
  TestAudio::writeTone(file, 0.75);
  Transcript kept{Uuid::random(), std::chrono::system_clock::now(), "hello", file, 0.75, {}, {}};
  Shared<TranscriptionHistory>(historyFileKey()).set(TranscriptionHistory{{kept}});

  Dependencies dependencies;
  dependencies.set(AudioPlayerClient::live());
  // Actions sent by effects wait here until the test runs them, so the test decides when
  // playbackFinished reaches the reducer.
  ManualExecutor main;
  int finishes = 0;
  // A plain store with a counting wrapper around the reducer, because the test is about how often
  // the finish arrives and when.
  Store<F::State, F::Action> store(
      F::State{},
      [&](F::State& state, const F::Action& action) {
        if (std::holds_alternative<F::playbackFinished>(action)) ++finishes;
        return F::reduce(state, action);
      },
      main, dependencies);

  // Opened before the playback starts, so the beginning of the tone is not missed.
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.ok());
  store.send(F::playTranscript{kept.id});
  // Already set when send() returns, before any sound has been heard.
  EXPECT_EQ(store.state().playingTranscriptID, kept.id);
  EXPECT_GT(monitor.peakOver(0.5), 0.2f) << "the recording reaches the sink";
  // Generous limits for a loaded machine; they only bound a failure.
  for (int i = 0; i < 100 && store.state().playingTranscriptID; ++i) main.runOneWaiting(std::chrono::milliseconds(200));
  // The loop gives up after 100 waits of 200 ms, about 20 seconds; a playback that had not ended
  // by then would fail here.
  EXPECT_FALSE(store.state().playingTranscriptID);
  EXPECT_EQ(finishes, 1);
  // One more wait, so that a second finish would have time to arrive and be counted.
  main.runOneWaiting(std::chrono::milliseconds(300));
  EXPECT_EQ(finishes, 1) << "the end arrives once";
}

}  // namespace
