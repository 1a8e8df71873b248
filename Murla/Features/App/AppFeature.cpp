/*
 * Reduces the actions of the whole app. An action for a child feature goes through that feature's
 * reducer first, then the root adds its own reaction, and the effects of both are merged. Effects
 * do the slow or lasting work outside the reducer and report back by sending actions, while
 * settings and the model's bootstrap state are reached through Shared values. The task action
 * starts the work of the session: the paste-last hotkey, the model's status and the watch on
 * permissions. The onboarding has no stored state of its own; it is derived from the root's
 * whenever it is needed.
 */
#include "Murla/Features/App/AppFeature.h"

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Clients/KeyEventMonitor/SwallowableKeys.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/SharedFlags.h"
#include "MurlaCore/Store/Store.h"

using namespace std::chrono_literals;

namespace {

using F = AppFeature;
using FEffect = Effect<F::Action>;
using Context = EffectContext<F::Action>;

// How long the model section stays highlighted after a dictation was refused for want of its model.
constexpr auto modelSectionFlash = 2s;

// Finds a client by its type in the dependencies the effect runs with, so a type other than the
// registered one would ask for a different client.
template <class Client>
const Client& client(const Context& ctx) {
  return ctx.dependencies().get<Client>();
}

// A status other than granted, in even one of the three, makes the result false.
bool allGranted(PermissionStatus mic, PermissionStatus acc, PermissionStatus input) {
  return mic == PermissionStatus::granted && acc == PermissionStatus::granted && input == PermissionStatus::granted;
}

// The three statuses read side by side; one report when the slowest has answered.
FEffect checkPermissionsEffect() {
  return FEffect::run([](Context& ctx) {
    const auto permissions = client<PermissionClient>(ctx);
    // launch::async makes each query start on its own; the default policy could put them off until
    // get() and run them in turn. With answers after 100, 300 and 50 ms the report comes after
    // about 300 ms, not 450. The tasks borrow the local client, which is declared before the
    // futures and so outlives them.
    auto mic = std::async(std::launch::async, [&] { return permissions.microphoneStatus(); });
    auto acc = std::async(std::launch::async, [&] { return permissions.accessibilityStatus(); });
    auto input = std::async(std::launch::async, [&] { return permissions.inputMonitoringStatus(); });
    const auto m = mic.get();
    const auto a = acc.get();
    const auto i = input.get();
    // All three travel in one action, so the reducer never judges a half-updated set.
    ctx.send(F::permissionsUpdated{m, a, i});
  });
}

// Listens for the paste-last hotkey until the effect is cancelled. The handler decides what a key
// event does, while SwallowableKeys is told which chords may be kept from other programs; both
// read the same settings and recording flag.
FEffect pasteLastTranscriptHotKeyEffect() {
  return FEffect::run([](Context& ctx) {
    auto isRecording = Shared<bool>(SharedFlags::isSettingPasteLastTranscriptHotkey());
    auto settings = Shared<MurlaSettings>(settingsFileKey());
    // The handler runs later, on key events, so it captures copies of the sender and the shared
    // values rather than the context.
    auto send = ctx.sender();
    auto token = client<KeyEventMonitorClient>(ctx).handleKeyEvent(
        [isRecording, settings, send](const KeyEvent& event) {
          // Read anew for every event, so a changed hotkey works without registering the handler
          // again.
          const auto hotkey = settings.read([](const MurlaSettings& s) { return s.pasteLastTranscriptHotkey; });
          if (!F::isPasteLastTranscriptHotKey(event, isRecording.get(), hotkey)) return false;
          send(F::pasteLastTranscript{});
          return true;
        });
    // Only the paste-last hotkey may be held back, and not while the user is recording a new one.
    auto keys = std::make_shared<SwallowableKeys>([isRecording, settings] {
      // Stays empty when no hotkey is set, when it consists of modifiers without a key, or while a
      // new one is being recorded.
      std::vector<HotKey> held;
      if (auto hotkey = settings.read([](const MurlaSettings& s) { return s.pasteLastTranscriptHotkey; });
          hotkey && hotkey->key && !isRecording.get())
        held.push_back(*hotkey);
      return held;
    });
    keys->setToken(token);
    // The list above depends on the settings and on the recording flag, so a change to either has
    // it worked out again. Without the second observation the old chord could still be held back
    // while the user records a new one.
    auto onSettings = settings.observe([keys](const MurlaSettings&) { keys->update(); });
    auto onRecording = isRecording.observe([keys](bool) { keys->update(); });
    // Blocks here so that the observations and the keys, which are locals, live as long as the
    // effect does.
    ctx.waitUntilCancelled();
    // The handler is cancelled before the locals it works alongside are destroyed.
    token.cancelHandler();
  });
}

// Checks once whether the selected model is downloaded, writes the answer to the shared bootstrap
// state and then reports it.
FEffect modelStatusEffect() {
  return FEffect::run([](Context& ctx) {
    const auto model = Shared<MurlaSettings>(settingsFileKey()).read([](const MurlaSettings& s) { return s.selectedModel; });
    // With no model selected there is nothing to look up: the answer is no, and the bootstrap
    // state stays as it was.
    if (model.empty()) {
      ctx.send(F::modelStatusEvaluated{false});
      return;
    }
    // Asked before the lock is taken, so others who need the bootstrap state do not wait for the
    // answer.
    const bool downloaded = client<TranscriptionClient>(ctx).isModelDownloaded(model);
    Shared<ModelBootstrapState>(modelBootstrapStateKey()).withLock([&](ModelBootstrapState& s) {
      s.modelIdentifier = model;
      // The identifier stands in only when there is no display name; one already set is kept.
      if (!s.modelDisplayName || s.modelDisplayName->empty()) s.modelDisplayName = model;
      s.isModelReady = downloaded;
      // A downloaded model clears the last error and shows full progress. Otherwise progress goes
      // back to zero and an earlier error stays readable.
      if (downloaded) {
        s.lastError.reset();
        s.progress = 1.0;
      } else {
        s.progress = 0.0;
      }
    });
    MurlaLog::app().info("Selected model %{public}s is %{public}s", model,
                         downloaded ? "on this machine" : "not downloaded");
    // Sent after the shared state is written, so whoever reacts to this action finds the new
    // values there.
    ctx.send(F::modelStatusEvaluated{downloaded});
  });
}

FEffect permissionsObserverEffect() {
  return FEffect::run([](Context& ctx) {
    // The first check does not wait for an activation; later ones come from appActivated, which
    // the reducer turns into the same action. This picks up permissions changed in another program
    // once the user returns.
    ctx.send(F::checkPermissions{});
    auto send = ctx.sender();
    auto activations = client<PermissionClient>(ctx).observeAppActivation([send](AppActivation activation) {
      if (activation == AppActivation::didBecomeActive) send(F::appActivated{});
    });
    // Keeps the observation in the local above until the effect is cancelled.
    ctx.waitUntilCancelled();
  });
}

// Brings the app forward, then ends the highlight that ownReduce has already switched on.
FEffect modelMissingEffect() {
  return FEffect::run([](Context& ctx) {
    MurlaLog::app().notice("Activating app for model missing");
    client<Workspace>(ctx).activateApplication();
    // Gives up only when the sleep reports false and the effect is cancelled; in that case the
    // highlight is not switched off from here.
    if (!ctx.sleep(modelSectionFlash) && ctx.isCancelled()) return;
    // An effect cannot change the state itself, so the flag is cleared by a binding action that
    // passes through the settings reducer.
    ctx.send(F::settings{SettingsFeature::binding{BindingAction<SettingsFeature::State>::set(
        &SettingsFeature::State::shouldFlashModelSection, false, "shouldFlashModelSection")}});
  });
}

// The onboarding's request for the default refine model, answered once the refine model list has loaded:
// one download in the in-process mode, unless the model is on disk or a refine download runs already.
FEffect downloadRequestedRefineModel(F::State& state) {
  // Cleared before the checks, so the request is used up even when no download follows, and a
  // later reload of the list starts nothing.
  state.isDefaultRefineModelRequested = false;
  const RefineSettings refine = state.kivSettings.read([](const MurlaSettings& s) { return s.refine; });
  const auto& downloads = state.settings.refineModelDownload;
  // Both download marks are checked: a repository still listed in flight blocks a new download
  // even if isDownloading is false.
  if (refine.runtimeMode != RefineRuntimeMode::bundled || downloads.downloadedRepos.contains(refine.bundledModelID) ||
      downloads.isDownloading || !downloads.reposInFlight.empty())
    return FEffect::none();
  MurlaLog::app().notice("Downloading the default refine model %{public}s", refine.bundledModelID);
  // Sent as a settings action, so the download feature starts and tracks it like any other
  // download.
  return FEffect::send(
      F::settings{SettingsFeature::refineModelDownload{RefineModelDownloadFeature::downloadModel{refine.bundledModelID}}});
}

// The root's own part, run after the child's reducer. The branches are chosen at compile time by
// action type, and a type without a branch lands in the last else, so a new action compiles
// without a warning and does nothing here until it gets one.
FEffect ownReduce(F::State& state, const F::Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, F::transcription>) {
          if (!std::holds_alternative<TranscriptionFeature::modelMissing>(a.action)) return FEffect::none();
          MurlaLog::app().notice("Model missing - activating app and switching to transcription settings");
          // The tab and the highlight change at once; the effect returned below ends the highlight
          // after modelSectionFlash.
          state.activeTab = F::ActiveTab::transcription;
          state.settings.shouldFlashModelSection = true;
          return modelMissingEffect();
        } else if constexpr (std::is_same_v<A, F::settings>) {
          const auto* child = std::get_if<SettingsFeature::refineModelDownload>(&a.action);
          // Needs an open request and the report that the list has loaded. The settings reducer
          // has already handled that report, so the downloads are judged by its updated state.
          if (!state.isDefaultRefineModelRequested || !child ||
              !std::holds_alternative<RefineModelDownloadFeature::modelsLoaded>(child->action))
            return FEffect::none();
          return downloadRequestedRefineModel(state);
        } else if constexpr (std::is_same_v<A, F::history>) {
          if (std::holds_alternative<HistoryFeature::navigateToSettings>(a.action))
            state.activeTab = F::ActiveTab::general;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::onboarding>) {
          if (std::holds_alternative<OnboardingFeature::checkPermissions>(a.action)) return checkPermissionsEffect();
          if (!std::holds_alternative<OnboardingFeature::enableRefine>(a.action)) return FEffect::none();
          // The list of refine models is loaded only in the in-process mode; only there is a model to fetch.
          state.isDefaultRefineModelRequested = state.kivSettings.read(
              [](const MurlaSettings& s) { return s.refine.runtimeMode == RefineRuntimeMode::bundled; });
          // Refining is switched on in either mode. The request flag is set before this action is
          // sent, so it is in place when the list of models arrives.
          return FEffect::send(F::settings{SettingsFeature::setRefineEnabled{true}});
        } else if constexpr (std::is_same_v<A, F::setActiveTab>) {
          state.activeTab = a.tab;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::task>) {
          // Done before the effects below are started, so they meet settings that already hold the
          // defaults.
          state.kivSettings.withLock([](MurlaSettings& s) { s.seedDefaultWordRemappings(); });
          // The hotkey and permission effects run until they are cancelled; the model status
          // effect ends after one report.
          return FEffect::merge(pasteLastTranscriptHotKeyEffect(), modelStatusEffect(), permissionsObserverEffect());
        } else if constexpr (std::is_same_v<A, F::pasteLastTranscript>) {
          // The newest entry is at the front of the history. Its text is copied out, so the effect
          // does not depend on the history staying unchanged.
          auto newest = state.history.transcriptionHistory.read([](const TranscriptionHistory& h) {
            return h.history.empty() ? std::nullopt : std::optional<std::string>(h.history.front().text);
          });
          // An empty history pastes nothing and plays no sound.
          if (!newest) return FEffect::none();
          return FEffect::run([text = *newest](Context& ctx) {
            // Not pasted (the chord's keys were held too long, say): the text is on the clipboard, and the
            // cancel sound tells the user that nothing went in.
            if (!client<PasteboardClient>(ctx).paste(text)) client<SoundEffectsClient>(ctx).play(SoundEffect::cancel);
          });
        } else if constexpr (std::is_same_v<A, F::checkPermissions>) {
          return checkPermissionsEffect();
        } else if constexpr (std::is_same_v<A, F::permissionsUpdated>) {
          state.microphonePermission = a.mic;
          state.accessibilityPermission = a.acc;
          state.inputMonitoringPermission = a.input;
          const bool granted = allGranted(a.mic, a.acc, a.input);
          // The snapshot is optional, and an empty one does not equal false, so the first report
          // never prompts. If microphone access is missing at first, the snapshot goes from none
          // to false; once all are granted, the next report finds false and asks for a restart. An
          // app that starts with everything granted goes from none to true without a prompt.
          if (state.permissionsAllGrantedSnapshot == false && granted) state.showRestartPrompt = true;
          // Updated after the comparison, which needs the previous value. Losing a permission and
          // getting it back therefore prompts again.
          state.permissionsAllGrantedSnapshot = granted;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::appActivated>) {
          return FEffect::send(F::checkPermissions{});
        } else if constexpr (std::is_same_v<A, F::restartApp>) {
          return FEffect::run([](Context& ctx) { client<RelaunchClient>(ctx).relaunch(); });
        } else if constexpr (std::is_same_v<A, F::dismissRestartPrompt>) {
          // The snapshot stays as it is, so further reports with everything granted do not bring
          // the prompt back.
          state.showRestartPrompt = false;
          return FEffect::none();
        } else {
          // binding (already applied), modelStatusEvaluated: nothing of the root's own.
          return FEffect::none();
        }
      },
      action);
}

}  // namespace

// The comparison is written by hand: a field added to State must be added here too, or states that
// differ only in it count as equal. The kivSettings handle is not compared.
bool AppFeature::State::operator==(const State& other) const {
  return transcription == other.transcription && settings == other.settings && history == other.history &&
         activeTab == other.activeTab && microphonePermission == other.microphonePermission &&
         accessibilityPermission == other.accessibilityPermission &&
         inputMonitoringPermission == other.inputMonitoringPermission &&
         permissionsAllGrantedSnapshot == other.permissionsAllGrantedSnapshot &&
         showRestartPrompt == other.showRestartPrompt &&
         isDefaultRefineModelRequested == other.isDefaultRefineModelRequested;
}

// False without a hotkey, and false while this hotkey is being recorded, so that pressing the
// chord to set it does not paste as well.
bool AppFeature::isPasteLastTranscriptHotKey(const KeyEvent& event, bool isRecordingThisHotKey,
                                             const std::optional<HotKey>& hotkey) {
  return !isRecordingThisHotKey && hotkey && hotkey->isChordOf(event);
}

Effect<AppFeature::Action> AppFeature::reduce(State& state, const Action& action) {
  // A binding is written to the state first, so everything below already sees the new value.
  if (const auto* b = std::get_if<binding>(&action)) b->action.apply(state);

  std::vector<FEffect> effects;
  if (const auto* child = std::get_if<transcription>(&action)) {
    // The child changes its own part of the state in place, and the lambda wraps the actions its
    // effects send so that they come back through this reducer.
    effects.push_back(scopeReducer<Action>(state.transcription, child->action, &TranscriptionFeature::reduce,
                                           [](TranscriptionFeature::Action a) { return Action{transcription{std::move(a)}}; }));
  } else if (const auto* child = std::get_if<settings>(&action)) {
    effects.push_back(scopeReducer<Action>(state.settings, child->action, &SettingsFeature::reduce,
                                           [](SettingsFeature::Action a) { return Action{settings{std::move(a)}}; }));
  } else if (const auto* child = std::get_if<history>(&action)) {
    effects.push_back(scopeReducer<Action>(state.history, child->action, &HistoryFeature::reduce,
                                           [](HistoryFeature::Action a) { return Action{history{std::move(a)}}; }));
  } else if (const auto* child = std::get_if<onboarding>(&action)) {
    // The onboarding changes nothing of its derived state but the shared settings: the copy goes.
    OnboardingFeature::State derived = onboardingState(state);
    effects.push_back(scopeReducer<Action>(derived, child->action, &OnboardingFeature::reduce,
                                           [](OnboardingFeature::Action a) { return Action{onboarding{std::move(a)}}; }));
  }
  // Runs for every action, with or without a child, and always after the child, since some
  // branches read what the child has just changed.
  effects.push_back(ownReduce(state, action));
  return FEffect::merge(std::move(effects));
}

// Builds a fresh copy from the root's permissions and the refine download; only the settings
// handle leads back to something shared.
OnboardingFeature::State AppFeature::onboardingState(const State& state) {
  const auto& download = state.settings.refineModelDownload;
  return {.microphonePermission = state.microphonePermission,
          .accessibilityPermission = state.accessibilityPermission,
          .inputMonitoringPermission = state.inputMonitoringPermission,
          .isRefineModelDownloading = download.isDownloading,
          .refineModelDownloadProgress = download.downloadProgress,
          .refineModelDownloadError = download.downloadError,
          .kivSettings = state.kivSettings};
}

StoreView<OnboardingFeature::State, OnboardingFeature::Action> AppFeature::onboardingView(
    const StoreView<State, Action>& store) {
  // The pages read the state by reference: the latest derivation is kept here, shared by the copies.
  auto derived = std::make_shared<OnboardingFeature::State>();
  // Every call overwrites the same object, so a reference obtained earlier shows the latest values
  // too. A caller that wants to compare old with new must keep its own copy.
  auto state = [store, derived]() -> const OnboardingFeature::State& {
    *derived = onboardingState(store.state());
    return *derived;
  };
  return StoreView<OnboardingFeature::State, OnboardingFeature::Action>(
      state, [store](OnboardingFeature::Action action) { return store.send(onboarding{std::move(action)}); },
      [store, state](std::function<void(const OnboardingFeature::State&)> observer) {
        // Ignores the state it is handed and derives from the store instead. The observer is
        // called on each notification of the root store, even if nothing the onboarding shows has
        // changed.
        return store.observe([state, observer = std::move(observer)](const State&) { observer(state()); });
      });
}

// GoogleTest calls this to print a state when an expectation fails. The snapshot is written as
// none, true or false to keep its three cases apart, and the history is not printed.
void PrintTo(const AppFeature::State& state, std::ostream* os) {
  *os << "{activeTab: " << static_cast<int>(state.activeTab) << ", permissions: " << toString(state.microphonePermission)
      << "/" << toString(state.accessibilityPermission) << "/" << toString(state.inputMonitoringPermission)
      << ", snapshot: "
      << (state.permissionsAllGrantedSnapshot ? (*state.permissionsAllGrantedSnapshot ? "true" : "false") : "none")
      << ", showRestartPrompt: " << std::boolalpha << state.showRestartPrompt
      << ", refineModelRequested: " << state.isDefaultRefineModelRequested << ", settings: ";
  PrintTo(state.settings, os);
  *os << ", transcription: ";
  PrintTo(state.transcription, os);
  *os << "}";
}
