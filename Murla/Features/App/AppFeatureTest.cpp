/*
 * Runs the root reducer in a TestStore against fake clients and checks the actions, state, shared
 * values and client calls that result. A fixture builds the clients as closures over its own
 * fields: a test sets what they answer, and they record what they were asked to do. A test sends
 * an action, then receives the follow-up actions in order, with a closure that makes the expected
 * change to the state. Settings, history and bootstrap state live in shared values outside that
 * state, so they are read separately. Promises hold back slow answers, such as the model check,
 * until the order of the actions is settled.
 */
#include "Murla/Features/App/AppFeature.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Shared/SharedFlags.h"
#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/JSONCoding.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestStore.h"

using namespace std::chrono_literals;

// Has to stay in the global namespace: GoogleTest finds it by argument-dependent lookup, which for
// a type nested in AppFeature searches there and would miss an overload in the unnamed namespace
// below.
void PrintTo(const AppFeature::permissionsUpdated& a, std::ostream* os) {
  *os << "{" << toString(a.mic) << ", " << toString(a.acc) << ", " << toString(a.input) << "}";
}

namespace {

using F = AppFeature;
using S = SettingsFeature;
using O = OnboardingFeature;
using RootStore = TestStore<F::State, F::Action>;
constexpr auto granted = PermissionStatus::granted;
constexpr auto denied = PermissionStatus::denied;
constexpr auto undetermined = PermissionStatus::notDetermined;

// The fake clients capture this fixture, so a store must not outlive it; a store that is a local
// of the test body is destroyed first. Fields that the fakes touch are either atomic or guarded by
// the mutex, because effects can call the fakes while the test body runs.
class AppFeatureTest : public ::testing::Test {
 protected:
  Shared<MurlaSettings> settings() { return Shared<MurlaSettings>(settingsFileKey()); }
  Shared<TranscriptionHistory> history() { return Shared<TranscriptionHistory>(historyFileKey()); }
  Shared<ModelBootstrapState> bootstrap() { return Shared<ModelBootstrapState>(modelBootstrapStateKey()); }

  // Each call builds a new set of clients, but their closures all work on the same fixture fields.
  // A test can take the result, replace one client and pass it on.
  Dependencies dependencies() {
    Dependencies deps;
    PermissionClient permissions;
    permissions.microphoneStatus = [this] { return mic.load(); };
    permissions.accessibilityStatus = [this] { return acc.load(); };
    permissions.inputMonitoringStatus = [this] { return input.load(); };
    // Keeps the handler so that a test can play the system's activation events itself. The
    // subscription's callback clears it again, which makes the end of the observation visible.
    permissions.observeAppActivation = [this](PermissionClient::ActivationHandler handler) {
      std::lock_guard lock(mutex);
      activation = std::move(handler);
      return Subscription([this] {
        std::lock_guard lock(mutex);
        activation = nullptr;
      });
    };
    deps.set(permissions);

    KeyEventMonitorClient keys;
    // Stands in for the system's key monitor: the registered handler is kept for pressKey, and the
    // token's two callbacks let a test see when the handler is removed and which keys are to be
    // swallowed.
    keys.handleKeyEvent = [this](KeyEventMonitorClient::KeyHandler handler) {
      std::lock_guard lock(mutex);
      keyHandler = std::move(handler);
      KeyEventMonitorToken token;
      token.cancelHandler = [this] {
        std::lock_guard lock(mutex);
        keyHandler = nullptr;
      };
      token.setSwallowableKeys = [this](std::vector<HotKey> keys) {
        std::lock_guard lock(mutex);
        swallowable = std::move(keys);
      };
      return token;
    };
    deps.set(keys);

    TranscriptionClient transcription;
    transcription.isModelDownloaded = [this](const std::string& model) {
      modelGate.wait_for(10s);  // held until the test lets the answer go, so that actions arrive in one order
      // Locked only after the wait. Holding the mutex while the gate is closed would block the
      // other fakes and the test body for up to ten seconds.
      std::lock_guard lock(mutex);
      asked.push_back(model);
      // A test chooses the answer through the selected model: "apple-speech" is on the machine,
      // every other name is not.
      return model == "apple-speech";
    };
    deps.set(transcription);

    PasteboardClient pasteboard;
    pasteboard.paste = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      // Recorded before the answer is given, so a paste that is reported as failed is in the list
      // as well.
      pasted.push_back(text);
      return pasteSucceeds.load();
    };
    deps.set(pasteboard);

    SoundEffectsClient sounds;
    sounds.play = [this](SoundEffect sound) {
      std::lock_guard lock(mutex);
      played.emplace_back(SoundEffects::rawValue(sound));
    };
    deps.set(sounds);

    Workspace workspace;
    workspace.activateApplication = [this] { ++activations; };
    deps.set(workspace);
    return deps;
  }

  // Delivers a key event as the monitor would and returns whether the handler swallows it. The
  // handler is copied under the lock but called without it, since a fake reached from the handler
  // takes the same mutex, which is not recursive. With no handler registered the test fails and
  // the answer is false, instead of an empty function being called.
  bool pressKey(const KeyEvent& event) {
    KeyEventMonitorClient::KeyHandler handler;
    {
      std::lock_guard lock(mutex);
      handler = keyHandler;
    }
    EXPECT_TRUE(handler) << "no paste-last-transcript handler registered";
    return handler && handler(event);
  }

  // Can be called once per test, because setting a promise a second time throws. startTask calls
  // it already, so a test uses either one or the other.
  void answerModelCheck() { modelGatePromise.set_value(); }

  // Starts the task with the model check held; the permission report comes first.
  void startTask(RootStore& store) {
    store.send(F::task{});
    store.receive(F::checkPermissions{});
    // The first report turns the snapshot from none into a value. Even when everything is granted
    // this raises no restart prompt, so showRestartPrompt is not touched here.
    store.receive(F::permissionsUpdated{mic, acc, input}, [this](F::State& s) {
      s.microphonePermission = mic;
      s.accessibilityPermission = acc;
      s.inputMonitoringPermission = input;
      s.permissionsAllGrantedSnapshot = allGranted();
    });
    // Opened only after the permission report has been received, so modelStatusEvaluated cannot
    // come in between. The caller has to receive that action next.
    answerModelCheck();
  }
  bool allGranted() const { return mic == granted && acc == granted && input == granted; }

  // Members are built in this order and destroyed in reverse, so the home is there before the
  // registry scope and goes after it.
  TemporaryHome home;
  SharedRegistry::Scope registry;
  std::promise<void> modelGatePromise;
  // Initialised from the promise, which therefore has to be declared above it. Once the value is
  // set, every later wait returns at once, so further model checks are not held.
  std::shared_future<void> modelGate = modelGatePromise.get_future().share();
  // Everything is granted unless a test says otherwise. They are atomic because a test may change
  // a status while effects are reading it.
  std::atomic<PermissionStatus> mic{granted}, acc{granted}, input{granted};
  std::atomic<int> activations{0};
  // Guards the plain fields below that the fakes write: the two handlers and the recorded lists.
  // It has to be released before waiting for effects or cancelling them, as their callbacks lock
  // it too.
  std::mutex mutex;
  PermissionClient::ActivationHandler activation;
  KeyEventMonitorClient::KeyHandler keyHandler;
  std::vector<HotKey> swallowable;
  std::vector<std::string> asked;
  std::vector<std::string> pasted;
  std::atomic<bool> pasteSucceeds{true};
  std::vector<std::string> played;
};

KeyEvent press(KeyboardKey key, Modifiers modifiers) { return KeyEvent{key, modifiers}; }

// The restart prompt comes up exactly when a report finds all three granted after one that did not.
TEST_F(AppFeatureTest, RestartPromptAppearsOnlyWhenPermissionsBecomeAllGranted) {
  struct Step {
    PermissionStatus mic, acc, input;
    // What the state must hold after the report. The snapshot says whether this report had all
    // three granted, and the next step is compared with it.
    bool prompt;
    bool snapshot;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{granted, granted, granted, false, true}},                                      // all granted at launch
      {{granted, denied, granted, false, false}, {granted, granted, granted, true, true}},  // granted while running
      {{granted, undetermined, granted, false, false}, {granted, granted, granted, true, true}},
      {{granted, granted, granted, false, true}, {granted, denied, granted, false, false}},  // revoked: no prompt
      {{denied, denied, denied, false, false}, {granted, denied, denied, false, false}},
      // raised, revoked and granted again: the prompt stays up
      {{granted, granted, denied, false, false}, {granted, granted, granted, true, true},
       {granted, granted, denied, true, false}, {granted, granted, granted, true, true}},
  };
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    SCOPED_TRACE("sequence " + std::to_string(i));
    // A new store per sequence, so that each one starts without a snapshot, as after a launch.
    RootStore store(F::State{}, &F::reduce, dependencies());
    for (const auto& step : sequences[i]) {
      store.send(F::permissionsUpdated{step.mic, step.acc, step.input}, [&](F::State& s) {
        s.microphonePermission = step.mic;
        s.accessibilityPermission = step.acc;
        s.inputMonitoringPermission = step.input;
        s.showRestartPrompt = step.prompt;
        s.permissionsAllGrantedSnapshot = step.snapshot;
      });
    }
  }
}

TEST_F(AppFeatureTest, DismissedPromptComesBackAfterLosingAndRegainingAPermission) {
  RootStore store(F::State{}, &F::reduce, dependencies());
  store.send(F::permissionsUpdated{granted, denied, granted}, [](F::State& s) {
    s.microphonePermission = granted;
    s.accessibilityPermission = denied;
    s.inputMonitoringPermission = granted;
    s.permissionsAllGrantedSnapshot = false;
  });
  store.send(F::permissionsUpdated{granted, granted, granted}, [](F::State& s) {
    s.accessibilityPermission = granted;
    s.permissionsAllGrantedSnapshot = true;
    s.showRestartPrompt = true;
  });
  // Dismissing lowers only the flag and leaves the snapshot at true. The prompt therefore needs a
  // report with something missing, which sets the snapshot to false, before a complete one can
  // raise it again.
  store.send(F::dismissRestartPrompt{}, [](F::State& s) { s.showRestartPrompt = false; });
  store.send(F::permissionsUpdated{granted, granted, denied}, [](F::State& s) {
    s.inputMonitoringPermission = denied;
    s.permissionsAllGrantedSnapshot = false;
  });
  store.send(F::permissionsUpdated{granted, granted, granted}, [](F::State& s) {
    s.inputMonitoringPermission = granted;
    s.permissionsAllGrantedSnapshot = true;
    s.showRestartPrompt = true;
  });
}

TEST_F(AppFeatureTest, ActivationChecksThePermissionsAgain) {
  // Set before the action is sent, since the check reads the statuses from the client and not from
  // the state. As the first report of this store it sets the snapshot to false without a prompt.
  acc = denied;
  RootStore store(F::State{}, &F::reduce, dependencies());
  store.send(F::appActivated{});
  store.receive(F::checkPermissions{});
  store.receive(F::permissionsUpdated{granted, denied, granted}, [](F::State& s) {
    s.microphonePermission = granted;
    s.accessibilityPermission = denied;
    s.inputMonitoringPermission = granted;
    s.permissionsAllGrantedSnapshot = false;
  });
}

TEST_F(AppFeatureTest, InputMonitoringRequestChecksTenTimesOneSecondApart) {
  input = denied;
  auto deps = dependencies();
  // This is a copy of the client, so the changed version has to be put back with set before the
  // store is built.
  auto permissions = deps.get<PermissionClient>();
  std::atomic<int> requests = 0;
  permissions.requestInputMonitoring = [&] {
    ++requests;
    // A refusal from the request does not end the checks, and neither does the grant seen later:
    // all ten are received.
    return false;
  };
  deps.set(permissions);
  RootStore store(F::State{}, &F::reduce, deps);
  store.send(F::onboarding{O::requestInputMonitoring{}});
  for (int i = 0; i < 10; ++i) {
    const bool all = i >= 3;  // the user grants it while the checks run
    if (all) input = granted;
    store.advance(1s);
    store.receive(F::onboarding{O::checkPermissions{}});
    store.receive(F::permissionsUpdated{granted, granted, all ? granted : denied}, [&](F::State& s) {
      s.microphonePermission = granted;
      s.accessibilityPermission = granted;
      s.inputMonitoringPermission = all ? granted : denied;
      // Only the fourth check goes from a false snapshot to a true one. Checks 0 to 2 find input
      // monitoring denied, check 3 raises the prompt, and checks 4 to 9 compare true with true and
      // change nothing.
      if (i == 3) s.showRestartPrompt = true;
      s.permissionsAllGrantedSnapshot = all;
    });
  }
  EXPECT_EQ(requests, 1);
}

// Fresh settings hold every default remapping already: the first task only sets the flag. The three
// effects start: the hotkey handler is registered, the model is checked, the permissions are read.
TEST_F(AppFeatureTest, TaskSeedsOnceAndStartsTheHotkeyTheModelCheckAndThePermissionObserver) {
  settings().withLock([](MurlaSettings& s) { s.selectedModel = "apple-speech"; });
  // Taken before the task runs, to show afterwards that seeding added no duplicates to a list that
  // was already complete.
  const auto defaults = settings().get().wordRemappings;
  RootStore store(F::State{}, &F::reduce, dependencies());
  startTask(store);
  store.receive(F::modelStatusEvaluated{true});
  // The hotkey handler is registered by an effect that sends no action of its own, so receiving
  // actions is not enough to know that it is there.
  ASSERT_TRUE(store.waitUntilQuiet());
  EXPECT_TRUE(settings().get().hasSeededDefaultWordRemappings);
  EXPECT_EQ(settings().get().wordRemappings, defaults);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(keyHandler);
    EXPECT_EQ(swallowable, std::vector<HotKey>{MurlaSettings::defaultPasteLastTranscriptHotkey()});
    EXPECT_EQ(asked, std::vector<std::string>{"apple-speech"});
  }
  // Written to the shared bootstrap state, not to the feature's own, which is why
  // modelStatusEvaluated is received above without a state change.
  EXPECT_EQ(bootstrap().get().modelIdentifier, "apple-speech");
  EXPECT_TRUE(bootstrap().get().isModelReady);

  // Coming back to the application reads the permissions again.
  acc = denied;
  PermissionClient::ActivationHandler handler;
  {
    std::lock_guard lock(mutex);
    // Copied so that it can be called without the lock.
    handler = activation;
  }
  ASSERT_TRUE(handler);
  // Leaving the application sends nothing: the next action received is the appActivated of the
  // event after it.
  handler(AppActivation::willResignActive);
  handler(AppActivation::didBecomeActive);
  store.receive(F::appActivated{});
  store.receive(F::checkPermissions{});
  store.receive(F::permissionsUpdated{granted, denied, granted}, [](F::State& s) {
    s.accessibilityPermission = denied;
    s.permissionsAllGrantedSnapshot = false;
  });

  // Comes before the lock below, because cancelling runs the token's cancel handler, which takes
  // the same mutex.
  store.cancelInFlightEffects();
  std::lock_guard lock(mutex);
  EXPECT_FALSE(keyHandler) << "cancelling the task removes the handler";
}

TEST_F(AppFeatureTest, SeedingAppendsMissingDefaultsAfterTheUsersOwnOnce) {
  // Differs in case from the default for "comma", so it counts as that default only when case is
  // ignored.
  WordRemapping own{Uuid::random(), true, "COMMA", ";"};
  settings().withLock([&](MurlaSettings& s) {
    s.selectedModel = "";
    s.wordRemappings = {own};
    s.hasSeededDefaultWordRemappings = false;
  });
  answerModelCheck();
  RootStore store(F::State{}, &F::reduce, dependencies());
  store.send(F::task{});
  // The empty model's answer and the first permission check race; only their effects are looked at here.
  EXPECT_TRUE(store.waitUntilQuiet());
  store.skipReceivedActions();
  store.cancelInFlightEffects();
  const auto seeded = settings().get();
  ASSERT_FALSE(seeded.wordRemappings.empty());
  EXPECT_EQ(seeded.wordRemappings.front(), own);
  // With N defaults, one is already covered by the user's entry and N - 1 are appended behind it,
  // which makes N in total.
  EXPECT_EQ(seeded.wordRemappings.size(), MurlaSettings::defaultWordRemappings().size())
      << "every default but the one matching \"comma\" was appended";
  EXPECT_TRUE(seeded.hasSeededDefaultWordRemappings);
  // An empty model name is not checked, and the bootstrap state keeps its value.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(bootstrap().get(), ModelBootstrapState{});
}

TEST_F(AppFeatureTest, ModelNotOnTheMachineMarksTheBootstrapStateNotReadyAndKeepsItsDisplayName) {
  settings().withLock([](MurlaSettings& s) { s.selectedModel = "ggml-large*"; });
  // Values that were there before the check. The check replaces the identifier and the readiness
  // but has to leave the display name and the last error alone.
  bootstrap().withLock([](ModelBootstrapState& s) {
    s.modelDisplayName = "Large";
    s.lastError = "earlier";
  });
  RootStore store(F::State{}, &F::reduce, dependencies());
  startTask(store);
  store.receive(F::modelStatusEvaluated{false});
  store.cancelInFlightEffects();
  const auto state = bootstrap().get();
  EXPECT_FALSE(state.isModelReady);
  EXPECT_EQ(state.progress, 0.0);
  EXPECT_EQ(state.modelIdentifier, "ggml-large*");
  EXPECT_EQ(state.modelDisplayName, "Large");
  EXPECT_EQ(state.lastError, "earlier");
}

TEST_F(AppFeatureTest, PasteLastTranscriptHotKeyMatching) {
  const HotKey hotkey = MurlaSettings::defaultPasteLastTranscriptHotkey();  // V with option and shift
  struct Case {
    const char* name;
    KeyEvent event;
    bool recording;
    std::optional<HotKey> hotkey;
    bool swallowed;
  };
  // The key has to be equal and the set of modifiers has to match exactly, neither fewer nor more.
  // A hotkey without a side accepts the left or the right key. An event without a key, or a hotkey
  // without one, does not match, even if the modifiers agree.
  const Case cases[] = {
      {"the hotkey", press(KeyboardKey::v, {Modifier::option, Modifier::shift}), false, hotkey, true},
      {"left-side modifiers", press(KeyboardKey::v, {{Modifier::Kind::option, Modifier::Side::left},
                                                     {Modifier::Kind::shift, Modifier::Side::right}}),
       false, hotkey, true},
      {"only option", press(KeyboardKey::v, {Modifier::option}), false, hotkey, false},
      {"one modifier too many", press(KeyboardKey::v, {Modifier::option, Modifier::shift, Modifier::control}), false,
       hotkey, false},
      {"another key", press(KeyboardKey::c, {Modifier::option, Modifier::shift}), false, hotkey, false},
      {"a release", KeyEvent{std::nullopt, Modifiers{Modifier::option, Modifier::shift}}, false, hotkey, false},
      {"being recorded", press(KeyboardKey::v, {Modifier::option, Modifier::shift}), true, hotkey, false},
      {"cleared", press(KeyboardKey::v, {Modifier::option, Modifier::shift}), false, std::nullopt, false},
      {"modifier-only hotkey", press(KeyboardKey::v, {Modifier::option}), false,
       HotKey{std::nullopt, Modifiers{Modifier::option}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(F::isPasteLastTranscriptHotKey(c.event, c.recording, c.hotkey), c.swallowed) << c.name;
}

// The hotkey is swallowed even with an empty history, and then nothing is pasted; with a history it
// pastes the newest text.
TEST_F(AppFeatureTest, PasteLastTranscriptHotKeyPastesTheNewestTranscript) {
  settings().withLock([](MurlaSettings& s) { s.selectedModel = "apple-speech"; });
  RootStore store(F::State{}, &F::reduce, dependencies());
  startTask(store);
  store.receive(F::modelStatusEvaluated{true});
  // Without this wait pressKey could run before the effect has registered the handler.
  ASSERT_TRUE(store.waitUntilQuiet());

  const auto hotkey = press(KeyboardKey::v, {Modifier::option, Modifier::shift});
  EXPECT_TRUE(pressKey(hotkey));
  store.receive(F::pasteLastTranscript{});
  EXPECT_TRUE(store.waitUntilQuiet());

  Transcript older, newer;
  older.text = "older";
  newer.text = "newest words";
  // The newest transcript stands first; the paste takes the front of the list.
  history().withLock([&](TranscriptionHistory& h) { h.history = {newer, older}; });
  EXPECT_FALSE(pressKey(press(KeyboardKey::v, {Modifier::option})));
  EXPECT_TRUE(pressKey(hotkey));
  store.receive(F::pasteLastTranscript{});
  EXPECT_TRUE(store.waitUntilQuiet());

  // While the settings record this hotkey, pressing it neither pastes nor is swallowed.
  Shared<bool>(SharedFlags::isSettingPasteLastTranscriptHotkey()).set(true);
  EXPECT_FALSE(pressKey(hotkey));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(swallowable.empty()) << "the key is let go while it is being recorded";
  }
  store.cancelInFlightEffects();
  std::lock_guard lock(mutex);
  // One entry covers all the presses: the one with an empty history, the one with option alone and
  // the one during recording added nothing.
  EXPECT_EQ(pasted, std::vector<std::string>{"newest words"});
}

// A paste the service could not post (the chord's keys still held past its limit) is answered with the
// cancel sound; the text waits on the clipboard. A paste that went in plays nothing.
TEST_F(AppFeatureTest, PasteLastTranscriptThatCouldNotPastePlaysTheCancelSound) {
  Transcript newest;
  newest.text = "newest words";
  history().withLock([&](TranscriptionHistory& h) { h.history = {newest}; });
  RootStore store(F::State{}, &F::reduce, dependencies());
  // The success has to come first. The recorded sounds add up over both rounds, so after a failure
  // the list could not be empty any more.
  for (bool succeeds : {true, false}) {
    pasteSucceeds = succeeds;
    store.send(F::pasteLastTranscript{});
    ASSERT_TRUE(store.waitUntilQuiet());
    std::lock_guard lock(mutex);
    EXPECT_EQ(played, succeeds ? std::vector<std::string>{} : std::vector<std::string>{"cancel"}) << succeeds;
  }
  std::lock_guard lock(mutex);
  // The failed attempt is listed too, as it was handed the same text. The extra parentheses keep
  // the macro from splitting its arguments at the comma.
  EXPECT_EQ(pasted, (std::vector<std::string>{"newest words", "newest words"}));
}

TEST_F(AppFeatureTest, ModelMissingShowsTheHighlightedModelSectionForTwoSeconds) {
  RootStore store(F::State{}, &F::reduce, dependencies());
  // The reset comes back as an ordinary binding write of the settings, so the expected action is
  // built the same way.
  const auto flashOff = F::settings{S::binding{BindingAction<S::State>::set(
      &S::State::shouldFlashModelSection, false, "shouldFlashModelSection")}};
  store.send(F::transcription{TranscriptionFeature::modelMissing{}}, [](F::State& s) {
    s.activeTab = F::ActiveTab::transcription;
    s.settings.shouldFlashModelSection = true;
  });
  store.advance(1s);
  // A second refusal within the two seconds: the first reset still ends the highlight.
  store.send(F::transcription{TranscriptionFeature::modelMissing{}});
  store.advance(1s);
  store.receive(flashOff, [](F::State& s) { s.settings.shouldFlashModelSection = false; });
  store.advance(1s);
  // The second refusal came at one second, so its own reset arrives at three. The flag is already
  // false by then and nothing changes.
  store.receive(flashOff);
  EXPECT_EQ(activations, 2);
}

TEST_F(AppFeatureTest, RootActionsOfTheShell) {
  auto deps = dependencies();
  RootStore store(F::State{}, &F::reduce, deps);
  store.send(F::setActiveTab{F::ActiveTab::history}, [](F::State& s) { s.activeTab = F::ActiveTab::history; });
  store.send(F::setActiveTab{F::ActiveTab::history});
  store.send(F::history{HistoryFeature::navigateToSettings{}}, [](F::State& s) { s.activeTab = F::ActiveTab::general; });
  store.send(F::modelStatusEvaluated{false});
  store.send(F::settings{S::toggleShowDockIcon{false}});
  EXPECT_FALSE(settings().get().showDockIcon);
  store.send(F::onboarding{O::completeFirstRun{}});
  // Completing the first run again is harmless: the flag just stays true.
  store.send(F::onboarding{O::completeFirstRun{}});
  EXPECT_TRUE(settings().get().hasCompletedFirstRun);
  // The flag is what the next launch reads: it is in the file under its own name.
  Storage::FileWriter::flushAll();
  const auto text = Storage::readFileIfExists(*Storage::appSupportFolder() / settingsFileName);
  // Two checks, because the read can fail as a whole or succeed without finding a file; both have
  // to be ruled out before the text is used.
  ASSERT_TRUE(text && *text);
  const auto json = JSONCoding::parse(**text);
  ASSERT_TRUE(json);
  // The fallback is false, so a missing or renamed key fails the test.
  EXPECT_EQ(json->value("hasCompletedFirstRun", false), true);
}

// The onboarding's "Enable Refine + download default model" on a refine model service whose catalogue
// and downloads the test holds until it lets them go.
class OnboardingRefineTest : public AppFeatureTest {
 protected:
  using R = RefineModelDownloadFeature;
  const std::string defaultModel{RefineModelCatalog::defaultModelID};
  const std::vector<RefineModel> catalogue = RefineModelCatalog::all();

  Dependencies refineDependencies() {
    auto deps = dependencies();
    RefineModelDownloadClient refineModels;
    refineModels.curatedModels = [this] {
      listGate.wait_for(10s);
      return catalogue;
    };
    // Decides which models count as downloaded: those whose repository is in onDisk. No file is
    // touched, the path is only made up.
    refineModels.localURL = [this](const RefineModel& model) -> std::optional<std::filesystem::path> {
      if (!onDisk.contains(model.huggingFaceRepo)) return std::nullopt;
      return std::filesystem::path("/models") / model.localDirectoryName();
    };
    refineModels.download = [this](RefineModel model, RefineModelDownloadClient::ProgressHandler,
                                   std::stop_token stop) -> std::expected<std::filesystem::path, RefineDownloadError> {
      {
        std::lock_guard lock(mutex);
        // Recorded before the wait, so downloads() also shows one that is still running.
        downloaded.push_back(model.huggingFaceRepo);
      }
      // Polls every 5 ms because waiting on the future alone would not notice a stop request. A
      // test that cancels does not need to open the gate.
      while (downloadGate.wait_for(5ms) != std::future_status::ready && !stop.stop_requested()) {
      }
      return std::unexpected(RefineDownloadError{RefineDownloadError::Kind::http, "offline"});
    };
    deps.set(refineModels);
    LLMRefinementClient refine;
    refine.listModels = [](std::string, std::stop_token) -> std::expected<std::vector<std::string>, RefineError> {
      return std::vector<std::string>{"gemma4:e4b"};
    };
    deps.set(refine);
    return deps;
  }

  // Enables Refine from the onboarding in the in-process mode: the settings turn it on and load the list.
  void enable(RootStore& store) {
    // The request flag is the only change in the root's own state; Refine itself is turned on in
    // the shared settings. Each call also starts one load of the list, so a test has one
    // modelsLoaded to receive per call once the list gate is open.
    store.send(F::onboarding{O::enableRefine{}}, [](F::State& s) { s.isDefaultRefineModelRequested = true; });
    store.receive(F::settings{S::setRefineEnabled{true}});
    store.receive(F::settings{S::refineModelDownload{R::task{}}});
  }
  // The arriving list clears a pending request whether or not it leads to a download. Pass false
  // for requested when none is pending, so that the flag is expected to stay as it is.
  void receiveList(RootStore& store, std::set<std::string> downloadedRepos, bool requested = true) {
    store.receive(F::settings{S::refineModelDownload{R::modelsLoaded{catalogue, downloadedRepos}}},
                  [&](F::State& s) {
                    s.settings.refineModelDownload.models = catalogue;
                    s.settings.refineModelDownload.downloadedRepos = downloadedRepos;
                    if (requested) s.isDefaultRefineModelRequested = false;
                  });
  }
  // The number counts the downloads started in this store from 1; it serves both as the ID of the
  // active download and as the new total.
  void receiveDownloadStart(RootStore& store, const std::string& repo, std::int64_t number) {
    store.receive(F::settings{S::refineModelDownload{R::downloadModel{repo}}}, [&](F::State& s) {
      auto& d = s.settings.refineModelDownload;
      d.isDownloading = true;
      d.downloadingRepo = repo;
      d.downloadProgress = 0;
      d.activeDownloadID = R::DownloadID{number};
      d.reposInFlight.insert(repo);
      d.downloadsStarted = number;
    });
  }
  // Clears everything about the active download but not downloadsStarted, so a later download gets
  // a fresh number.
  void receiveDownloadFailure(RootStore& store, const std::string& repo) {
    store.receive(F::settings{S::refineModelDownload{R::downloadCompleted{repo, std::unexpected("offline")}}},
                  [&](F::State& s) {
                    auto& d = s.settings.refineModelDownload;
                    d.isDownloading = false;
                    d.downloadingRepo.reset();
                    d.activeDownloadID.reset();
                    d.reposInFlight.erase(repo);
                    d.downloadError = "offline";
                  });
  }
  std::vector<std::string> downloads() {
    std::lock_guard lock(mutex);
    return downloaded;
  }

  std::promise<void> listGatePromise, downloadGatePromise;
  std::shared_future<void> listGate = listGatePromise.get_future().share();
  std::shared_future<void> downloadGate = downloadGatePromise.get_future().share();
  // Read by the fake without the mutex, so a test fills it before it creates the store.
  std::set<std::string> onDisk;
  std::vector<std::string> downloaded;
};

// Pressed twice before the list arrives: one download of the default model; the second list starts none.
TEST_F(OnboardingRefineTest, TheDefaultModelIsDownloadedOnceWhenItsListArrives) {
  RootStore store(F::State{}, &F::reduce, refineDependencies());
  enable(store);
  enable(store);
  EXPECT_TRUE(settings().get().refine.isEnabled);
  listGatePromise.set_value();
  receiveList(store, {});
  receiveDownloadStart(store, defaultModel, 1);
  // The first list has used up the request, so this one changes no flag and starts nothing.
  receiveList(store, {}, false);
  // Opened only now, so the first download is still running when the second list comes in.
  downloadGatePromise.set_value();
  receiveDownloadFailure(store, defaultModel);
  EXPECT_EQ(downloads(), std::vector<std::string>{defaultModel});
}

TEST_F(OnboardingRefineTest, NoDownloadWhenTheModelIsOnDisk) {
  onDisk = {defaultModel};
  RootStore store(F::State{}, &F::reduce, refineDependencies());
  enable(store);
  listGatePromise.set_value();
  // The list reports the default model as downloaded. The request is cleared all the same, so it
  // cannot start a download later.
  receiveList(store, {defaultModel});
  EXPECT_TRUE(downloads().empty());
}

// A download started in the Refine settings runs on; the request does not start a second one beside it,
// and is forgotten: a later list starts nothing either.
TEST_F(OnboardingRefineTest, NoDownloadWhileARefineDownloadRuns) {
  // Any model but the default would do; the check below makes sure that the last of the catalogue
  // is one.
  const std::string other = catalogue.back().huggingFaceRepo;
  ASSERT_NE(other, defaultModel);
  RootStore store(F::State{}, &F::reduce, refineDependencies());
  listGatePromise.set_value();
  store.send(F::settings{S::refineModelDownload{R::task{}}});
  receiveList(store, {}, false);
  store.send(F::settings{S::refineModelDownload{R::downloadModel{other}}}, [&](F::State& s) {
    auto& d = s.settings.refineModelDownload;
    d.isDownloading = true;
    d.downloadingRepo = other;
    d.activeDownloadID = R::DownloadID{1};
    d.reposInFlight.insert(other);
    d.downloadsStarted = 1;
  });
  enable(store);
  // The request is dropped here, not postponed until the other download ends.
  receiveList(store, {});
  store.send(F::settings{S::refineModelDownload{R::task{}}});
  receiveList(store, {}, false);
  // The other download is held until both lists have arrived, so each of them was handled while it
  // ran.
  downloadGatePromise.set_value();
  receiveDownloadFailure(store, other);
  EXPECT_EQ(downloads(), std::vector<std::string>{other});
}

// With Ollama there is no model to fetch: Refine goes on, the Ollama models are listed, and a refine
// model list loaded later (the settings window's) starts no download.
TEST_F(OnboardingRefineTest, NoDownloadInTheOllamaMode) {
  settings().withLock([](MurlaSettings& s) { s.refine.runtimeMode = RefineRuntimeMode::ollama; });
  RootStore store(F::State{}, &F::reduce, refineDependencies());
  // No state change is expected: in this mode the request flag is not set, which is why the list
  // received at the end starts no download.
  store.send(F::onboarding{O::enableRefine{}});
  store.receive(F::settings{S::setRefineEnabled{true}});
  store.receive(F::settings{S::loadRefineModels{}});
  store.receive(F::settings{S::refineModelsLoaded{{"gemma4:e4b"}}},
                [](F::State& s) { s.settings.availableRefineModels = {"gemma4:e4b"}; });
  EXPECT_TRUE(settings().get().refine.isEnabled);
  listGatePromise.set_value();
  store.send(F::settings{S::refineModelDownload{R::task{}}});
  receiveList(store, {}, false);
  EXPECT_TRUE(downloads().empty());
}

}  // namespace
