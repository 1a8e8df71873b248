/*
 * Drives the settings reducer through a TestStore and compares the result with the settings file
 * in a temporary home. Plain edits are sent one after another to a single store, so each
 * comparison also covers what earlier edits left behind. Edits with side effects get clients that
 * record their calls, or a real autostart login item, placed in the dependencies before the store
 * is built. Those tests let the effects end before they read the records. The shared settings
 * value held by the fixture and the one inside the reducer's state have the same key, so a write
 * through either is seen by both.
 */
#include "Murla/Features/Settings/SettingsFeature.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Murla/Clients/LoginItem/XdgAutostartLoginItem.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "MurlaCore/Shared/NotificationCenter.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

namespace fs = std::filesystem;
using F = SettingsFeature;

namespace {

// Members are built in this order and destroyed in reverse: the temporary home exists before the
// shared settings are opened, and the settings are let go before the registry scope and the folder
// end. Moving `settings` above `home` or `scope` would break that.
class SettingsFeatureTest : public ::testing::Test {
 protected:
  // Goes to the file and not to `settings`, so a change that reached only the shared value in
  // memory makes a test fail.
  MurlaSettings onDisk() const { return settingsOnDisk(home.appFolder()); }

  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<MurlaSettings> settings{settingsFileKey()};
  Dependencies dependencies;
};

// One edit and its outcome. `expect` changes a running copy of the settings instead of naming a
// complete result, so a row states only the field it is about.
struct EditRow {
  const char* name;
  F::Action action;
  std::function<void(MurlaSettings&)> expect;
};

TEST_F(SettingsFeatureTest, EachEditWritesItsOwnFieldToTheFileAsReceived) {
  // Taken before any edit, because the "removal update" row must address an entry that exists.
  // `front()` also relies on the initial settings holding at least one word removal.
  const Uuid kept = settings.get().wordRemovals.front().id;
  // Order counts, as the rows share one store. "language automatic" follows "language" so that
  // there is a value to clear, and "history unlimited" follows "history limit" for the same
  // reason. Rows with an empty `expect` must leave everything as it was: history saving is already
  // on, and an unknown id matches no entry.
  const std::vector<EditRow> rows{
      {"appearance", F::setAppAppearance{AppAppearance::dark}, [](auto& s) { s.appAppearance = AppAppearance::dark; }},
      {"sleep", F::togglePreventSystemSleep{false}, [](auto& s) { s.preventSystemSleep = false; }},
      {"audio", F::setRecordingAudioBehavior{RecordingAudioBehavior::mute},
       [](auto& s) { s.recordingAudioBehavior = RecordingAudioBehavior::mute; }},
      {"clipboard paste", F::setUseClipboardPaste{false}, [](auto& s) { s.useClipboardPaste = false; }},
      {"copy", F::setCopyToClipboard{true}, [](auto& s) { s.copyToClipboard = true; }},
      {"minimum time, not clamped", F::setMinimumKeyTime{-3.5}, [](auto& s) { s.minimumKeyTime = -3.5; }},
      {"language", F::setOutputLanguage{"de"}, [](auto& s) { s.outputLanguage = "de"; }},
      {"language automatic", F::setOutputLanguage{std::nullopt}, [](auto& s) { s.outputLanguage.reset(); }},
      {"microphone", F::setSelectedMicrophoneID{"alsa_input.usb"}, [](auto& s) { s.selectedMicrophoneID = "alsa_input.usb"; }},
      {"volume, not clamped", F::setSoundEffectsVolume{7.0}, [](auto& s) { s.soundEffectsVolume = 7.0; }},
      {"preview panel", F::setShowTranscriptPreviewPanel{false}, [](auto& s) { s.showTranscriptPreviewPanel = false; }},
      {"review", F::setReviewBeforePaste{true}, [](auto& s) { s.reviewBeforePaste = true; }},
      {"text size", F::setTranscriptPreviewTextSize{TranscriptPreviewTextSize::large},
       [](auto& s) { s.transcriptPreviewTextSize = TranscriptPreviewTextSize::large; }},
      {"live preview", F::setLiveTranscriptPreview{false}, [](auto& s) { s.liveTranscriptPreview = false; }},
      {"history limit", F::setMaxHistoryEntries{3}, [](auto& s) { s.maxHistoryEntries = 3; }},
      {"history unlimited", F::setMaxHistoryEntries{std::nullopt}, [](auto& s) { s.maxHistoryEntries.reset(); }},
      {"history on", F::toggleSaveTranscriptionHistory{true}, [](auto&) {}},
      {"removals", F::setWordRemovalsEnabled{true}, [](auto& s) { s.wordRemovalsEnabled = true; }},
      {"removal update", F::updateWordRemoval{WordRemoval{kept, false, "um+"}},
       [&](auto& s) { s.wordRemovals.front() = WordRemoval{kept, false, "um+"}; }},
      {"unknown removal", F::updateWordRemoval{WordRemoval{Uuid::random(), true, "x"}}, [](auto&) {}},
      {"refine model, empty", F::setRefineModel{""}, [](auto& s) { s.refine.model = ""; }},
      {"refine prompt", F::setRefineSystemPrompt{""}, [](auto& s) { s.refine.systemPrompt = ""; }},
      {"refine prompt reset", F::resetRefineSystemPrompt{},
       [](auto& s) { s.refine.systemPrompt = std::string(RefineSettings::defaultSystemPrompt); }},
      {"temperature, not clamped", F::setRefineTemperature{9.0}, [](auto& s) { s.refine.temperature = 9.0; }},
      {"fallback", F::setRefineFallbackOnError{false}, [](auto& s) { s.refine.fallbackOnError = false; }},
      {"refine off", F::setRefineEnabled{false}, [](auto& s) { s.refine.isEnabled = false; }},
      {"paste-last cleared", F::clearPasteLastTranscriptHotkey{}, [](auto& s) { s.pasteLastTranscriptHotkey.reset(); }},
      {"bound field", F::bindSetting(&MurlaSettingsFields::minimumKeyTime, 0.75, "minimumKeyTime"),
       [](auto& s) { s.minimumKeyTime = 0.75; }},
  };
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // Starts from what the file holds, so the initial values and the ids of the initial entries need
  // not be spelled out here.
  MurlaSettings expected = onDisk();
  // `expected` gathers the edits of all rows so far, and whole settings are compared, so an action
  // that touches a second field fails at its own row. The minimum key time, for example, is
  // expected to be -3.5 from its row onwards, until "bound field" makes it 0.75.
  for (const auto& row : rows) {
    store.send(row.action);
    row.expect(expected);
    EXPECT_EQ(onDisk(), expected) << row.name;
    // The shared value is checked beside the file, so the two cannot drift apart unnoticed.
    EXPECT_EQ(settings.get(), expected) << row.name;
  }
}

// Checks a rule between two fields: "only" may be on just while the lock is on. Both the named
// actions and the generic binding have to keep it, whichever of the two fields is edited.
TEST_F(SettingsFeatureTest, DoubleTapOnlyIsNeverLeftOnWithoutTheLock) {
  // `lock` and `only` are the stored values after the action, not the values asked for; where they
  // differ, the reducer has refused or repaired something.
  struct Step {
    F::Action action;
    bool lock;
    bool only;
  };
  // These set the same two fields through the generic binding, which names a field instead of
  // having an action of its own for the rule.
  auto bindLock = [](bool v) { return F::bindSetting(&MurlaSettingsFields::doubleTapLockEnabled, v, "doubleTapLockEnabled"); };
  auto bindOnly = [](bool v) { return F::bindSetting(&MurlaSettingsFields::useDoubleTapOnly, v, "useDoubleTapOnly"); };
  // Each step starts from the result of the one before. The first expects the lock to be on
  // without having set it, so it relies on the initial value. Switching the lock off then takes
  // "only" with it, giving false/false, and asking for "only" in that state changes nothing.
  const std::vector<Step> steps{
      {F::setUseDoubleTapOnly{true}, true, true},
      {F::setDoubleTapLockEnabled{false}, false, false},
      {F::setUseDoubleTapOnly{true}, false, false},
      {F::setDoubleTapLockEnabled{true}, true, false},  // turning the lock on again leaves "only" off
      {F::setUseDoubleTapOnly{true}, true, true},
      {bindLock(false), false, false},  // a binding is repaired too
      {bindOnly(true), false, false},
      {bindLock(true), true, false},
  };
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  // The steps have no names, so the index in the message tells which one failed.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    store.send(steps[i].action);
    const MurlaSettings stored = onDisk();
    EXPECT_EQ(stored.doubleTapLockEnabled, steps[i].lock) << "step " << i;
    EXPECT_EQ(stored.useDoubleTapOnly, steps[i].only) << "step " << i;
  }
}

TEST_F(SettingsFeatureTest, NewRemovalsGoLastNewRemappingsFirstAndRemovalTakesEveryCopy) {
  // The initial entries are cleared so that the sizes and positions below count only what this
  // test adds.
  settings.withLock([](MurlaSettings& s) {
    s.wordRemovals.clear();
    s.wordRemappings.clear();
  });
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
  store.send(F::addWordRemoval{});
  store.send(F::addWordRemoval{});
  store.send(F::addWordRemapping{});
  store.send(F::addWordRemapping{});
  auto s = onDisk();
  ASSERT_EQ(s.wordRemovals.size(), 2u);
  ASSERT_EQ(s.wordRemappings.size(), 2u);
  // Removals are appended, so index 0 is the one added first. Remappings are put in front, so
  // there index 0 is the one added second; the crossed indexes on the next line are deliberate.
  const Uuid firstRemoval = s.wordRemovals[0].id, secondRemoval = s.wordRemovals[1].id;
  const Uuid firstRemapping = s.wordRemappings[1].id, secondRemapping = s.wordRemappings[0].id;
  // Updates and removals find entries by id, so two new blank entries must not share one.
  EXPECT_NE(firstRemoval, secondRemoval);
  for (const auto& r : s.wordRemovals) EXPECT_TRUE(r.isEnabled && r.pattern.empty());
  for (const auto& r : s.wordRemappings) EXPECT_TRUE(r.isEnabled && r.match.empty() && r.replacement.empty());

  // An update keeps the entry's place.
  store.send(F::updateWordRemapping{WordRemapping{firstRemapping, false, "comma", ","}});
  // `s` is a copy of an earlier read and does not follow the store, so it is read again after each
  // group of actions.
  s = onDisk();
  EXPECT_EQ(s.wordRemappings[0].id, secondRemapping);
  EXPECT_EQ(s.wordRemappings[1], (WordRemapping{firstRemapping, false, "comma", ","}));

  // Every entry with the id goes, the others keep their order.
  settings.withLock([&](MurlaSettings& m) { m.wordRemovals.push_back(WordRemoval{firstRemoval, true, "dup"}); });
  // The list is now first, second and a duplicate of first. Removing by id takes positions 0 and 2
  // and leaves second; a removal that stopped at the first match would leave two entries.
  store.send(F::removeWordRemoval{firstRemoval});
  store.send(F::removeWordRemapping{secondRemapping});
  s = onDisk();
  ASSERT_EQ(s.wordRemovals.size(), 1u);
  EXPECT_EQ(s.wordRemovals[0].id, secondRemoval);
  ASSERT_EQ(s.wordRemappings.size(), 1u);
  EXPECT_EQ(s.wordRemappings[0].id, firstRemapping);
}

TEST_F(SettingsFeatureTest, TurningHistoryOffEmptiesItAtOnceAndDeletesRecordingsNewestFirstPastAFailure) {
  Shared<TranscriptionHistory> history{historyFileKey()};
  auto transcript = [](std::string text) {
    return Transcript{Uuid::random(), std::chrono::system_clock::now(), std::move(text), "/r/" + text + ".wav", 1.0, {}, {}};
  };
  // The list is stored newest first, which is also the order in which the deletions are expected.
  history.withLock([&](TranscriptionHistory& h) { h.history = {transcript("newest"), transcript("middle"), transcript("oldest")}; });

  // Guards `asked`, which the deletion effect fills and the test reads. Both are declared before
  // the client because its callback captures them by reference.
  std::mutex mutex;
  std::vector<std::string> asked;
  TranscriptPersistenceClient persistence;
  // The text is noted before the outcome is decided, so a deletion that fails still counts as
  // asked for.
  persistence.deleteAudio = [&](Transcript t) -> std::expected<void, std::error_code> {
    std::lock_guard lock(mutex);
    asked.push_back(t.text);
    // The failure is placed on the first entry: if the effect gave up on an error, "middle" and
    // "oldest" would be missing from `asked`.
    if (t.text == "newest") return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return {};
  };
  dependencies.set(persistence);
  TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);

  store.send(F::toggleSaveTranscriptionHistory{true});  // on: nothing deleted
  EXPECT_EQ(history.get().history.size(), 3u);
  store.send(F::toggleSaveTranscriptionHistory{false});
  EXPECT_TRUE(history.get().history.empty());  // before any deletion ran
  EXPECT_FALSE(onDisk().saveTranscriptionHistory);
  // Pending file writes are completed here, so that the history file read next already reflects
  // the emptied list.
  Storage::FileWriter::flushAll();
  auto historyFile = Storage::readFileIfExists(home.appFolder() / "transcription_history.json");
  // Two layers are checked: the outer one for the read itself and the inner one for its content.
  // Without the assertion the search below could dereference an empty result.
  ASSERT_TRUE(historyFile && *historyFile);
  EXPECT_EQ((*historyFile)->find("oldest"), std::string::npos);
  // Lets the deletion effect run to its end; comparing `asked` earlier could see only part of the
  // list.
  store.finish();
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"newest", "middle", "oldest"}));
}

TEST_F(SettingsFeatureTest, ServiceEffectsRunOnceWithTheActionsValue) {
  std::mutex mutex;
  int warmUps = 0;
  std::vector<bool> soundSwitches;
  RecordingClient recording;
  // Counts calls instead of setting a flag, so that a second warm-up from the same action would be
  // noticed.
  recording.warmUpRecorder = [&] {
    std::lock_guard lock(mutex);
    ++warmUps;
  };
  SoundEffectsClient sounds;
  sounds.setEnabled = [&](bool v) {
    std::lock_guard lock(mutex);
    soundSwitches.push_back(v);
  };
  dependencies.set(recording);
  dependencies.set(sounds);
  {
    // The inner block ends the store before the counters are compared, so no effect of it is left
    // to change them.
    TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
    // The value is false, yet one warm-up is expected below: the recorder is warmed up when the
    // mode is switched off too.
    store.send(F::toggleSuperFastMode{false});
    store.send(F::setSoundEffectsEnabled{false});
    store.send(F::setSoundEffectsVolume{0.1});  // calls nothing: the sound service reads it when it plays
    store.finish();
  }
  EXPECT_FALSE(onDisk().superFastModeEnabled);
  EXPECT_FALSE(onDisk().soundEffectsEnabled);
  std::lock_guard lock(mutex);
  EXPECT_EQ(warmUps, 1);
  // The braces make a list of one element, false. The comparison therefore covers both the number
  // of calls and the value passed.
  EXPECT_EQ(soundSwitches, std::vector<bool>{false});
}

TEST_F(SettingsFeatureTest, TheDockIconEditPostsUpdateAppModeOnceAfterTheWrite) {
  std::mutex mutex;
  std::vector<bool> seenAtPost;
  const NotificationCenter center;
  // The center observed below is the one handed to the feature, so the feature's post reaches this
  // test.
  dependencies.set(center);
  auto observation = center.observe(Notifications::updateAppMode, [&] {
    std::lock_guard lock(mutex);
    // Reads the setting at the moment of the post instead of just counting. A post sent ahead of
    // the write would record the old value, and a second post would add a second element.
    seenAtPost.push_back(settings.get().showDockIcon);
  });
  {
    TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
    store.send(F::toggleShowDockIcon{false});
    store.finish();
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(seenAtPost, std::vector<bool>{false});
}

TEST_F(SettingsFeatureTest, TheLoginItemFollowsTheToggleAndAFailureTurnsItBackWithALogLine) {
  // The path lies in the temporary home, so registering the login item leaves the real user's
  // autostart folder alone.
  const fs::path entry = home.home() / ".config/autostart/com.quarlen.murla.desktop";
  dependencies.set(XdgAutostartLoginItem::record(std::make_shared<XdgAutostartLoginItem>("/usr/bin/murla")));
  // Set up before the store so that it is already capturing when the failing registration writes
  // its line.
  CapturedLog log;
  {
    TestStore<F::State, F::Action> store(F::State{}, &F::reduce, dependencies);
    store.send(F::toggleOpenOnLogin{true});
    // Registration runs as an effect after the setting is written, so the entry can be checked
    // only once the store is quiet.
    ASSERT_TRUE(store.waitUntilQuiet());
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_TRUE(onDisk().openOnLogin);

    // Quick toggles end as the last one asked.
    store.send(F::toggleOpenOnLogin{false});
    // Sent without waiting, so that the toggles can overtake one another. The entry file has to
    // match the last value, off, whatever became of the two before it.
    store.send(F::toggleOpenOnLogin{true});
    store.send(F::toggleOpenOnLogin{false});
    ASSERT_TRUE(store.waitUntilQuiet());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(onDisk().openOnLogin);

    // An "autostart" that is a file: nothing can be registered; the toggle goes back off.
    fs::remove_all(entry.parent_path());
    // A regular file now has the folder's name, so no entry can be created below it. The temporary
    // stream closes at the end of this statement, before the toggle is sent.
    std::ofstream(entry.parent_path()) << "not a folder";
    store.send(F::toggleOpenOnLogin{true});
    // The setting is written first and holds the requested value until the failure action is
    // handled.
    EXPECT_TRUE(onDisk().openOnLogin);
    // The action carries the value to go back to: turning on failed, so it is false.
    store.receive(F::loginItemFailed{false});
    EXPECT_FALSE(onDisk().openOnLogin);
  }
  // Exactly one line for the single failure; the earlier toggles, which succeeded, must add none.
  EXPECT_EQ(log.countContaining("Failed to register the login item at"), 1);
}

}  // namespace
