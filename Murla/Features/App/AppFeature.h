#pragma once
// The root feature: the one store of the application runs it. It composes the dictation, the settings, the
// history and the onboarding features, and owns what belongs to the application as a whole:
//
//   task                  sent once after launch: seeds the default spoken-punctuation remappings (once
//                         per settings file), then starts the paste-last-transcript hotkey, the check of
//                         the selected model (filling "modelBootstrapState") and the permission observer
//   pasteLastTranscript   pastes the newest transcript again (nothing when the history is empty); the
//                         cancel sound when it could not be pasted (the text is then on the clipboard)
//   checkPermissions …    the three permission statuses; when they go from some missing to all granted
//                         while the application runs, the restart prompt comes up
//   modelMissing          (from the dictation) the Transcription tab with its model section highlighted
//                         for two seconds, and the application in front
//   onboarding(enableRefine)
//                         turns Refine on through the settings and, in the in-process mode, remembers to
//                         download the default refine model: when the refine model list next arrives, one
//                         download of refine.bundledModelID starts unless that model is on disk or a
//                         refine download runs
//   onboarding(checkPermissions)
//                         checks the three permissions, as checkPermissions does
//
// Composition, for every action in this order: the binding write, the dictation scope, the settings
// scope, the history scope, the onboarding scope, then the root's own reduce, which sees a child's action
// after the child. The onboarding's state is not kept here but derived from the root's (onboardingState):
// the permission statuses, the settings' refine model download and the shared settings.
#include <optional>
#include <ostream>
#include <variant>

#include "Murla/Clients/Relaunch/RelaunchClient.h"
#include "Murla/Features/History/HistoryFeature.h"
#include "Murla/Features/Onboarding/OnboardingFeature.h"
#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Features/Transcription/TranscriptionFeature.h"
#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Keys/KeyEvent.h"
#include "MurlaCore/Permissions/PermissionStatus.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Operation.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/SharedState/ModelBootstrapState.h"
#include "MurlaCore/Store/BindingAction.h"
#include "MurlaCore/Store/Effect.h"
#include "MurlaCore/Store/Store.h"

struct AppFeature {
  enum class ActiveTab { general, transcription, shortcuts, refine, remappings, history, about };

  struct State {
    TranscriptionFeature::State transcription;
    SettingsFeature::State settings;
    HistoryFeature::State history;
    ActiveTab activeTab = ActiveTab::general;
    Shared<MurlaSettings> kivSettings{settingsFileKey()};
    Shared<ModelBootstrapState> modelBootstrapState{modelBootstrapStateKey()};
    PermissionStatus microphonePermission = PermissionStatus::notDetermined;
    PermissionStatus accessibilityPermission = PermissionStatus::notDetermined;
    PermissionStatus inputMonitoringPermission = PermissionStatus::notDetermined;
    std::optional<bool> permissionsAllGrantedSnapshot;  // none until the first permission report
    bool showRestartPrompt = false;
    // The onboarding asked for the default refine model; the next refine model list decides.
    bool isDefaultRefineModelRequested = false;

    // The features' own fields; the shared values are the same for every copy.
    bool operator==(const State& other) const;
  };

  struct binding { BindingAction<State> action; bool operator==(const binding&) const = default; };
  struct transcription { TranscriptionFeature::Action action; bool operator==(const transcription&) const = default; };
  struct settings { SettingsFeature::Action action; bool operator==(const settings&) const = default; };
  struct history { HistoryFeature::Action action; bool operator==(const history&) const = default; };
  struct onboarding { OnboardingFeature::Action action; bool operator==(const onboarding&) const = default; };
  struct setActiveTab { ActiveTab tab; bool operator==(const setActiveTab&) const = default; };
  struct task { bool operator==(const task&) const = default; };
  struct pasteLastTranscript { bool operator==(const pasteLastTranscript&) const = default; };
  struct checkPermissions { bool operator==(const checkPermissions&) const = default; };
  struct permissionsUpdated {
    PermissionStatus mic;
    PermissionStatus acc;
    PermissionStatus input;
    bool operator==(const permissionsUpdated&) const = default;
  };
  struct appActivated { bool operator==(const appActivated&) const = default; };
  struct modelStatusEvaluated { bool downloaded; bool operator==(const modelStatusEvaluated&) const = default; };
  struct restartApp { bool operator==(const restartApp&) const = default; };
  struct dismissRestartPrompt { bool operator==(const dismissRestartPrompt&) const = default; };

  using Action = std::variant<binding, transcription, settings, history, onboarding, setActiveTab, task,
                              pasteLastTranscript, checkPermissions, permissionsUpdated, appActivated,
                              modelStatusEvaluated, restartApp, dismissRestartPrompt>;

  static Effect<Action> reduce(State& state, const Action& action);

  // What the onboarding shows of the root's state.
  static OnboardingFeature::State onboardingState(const State& state);
  // The onboarding's store on the root's: its state derived afresh at every read, its actions sent as
  // onboarding(…). Valid as long as the root store.
  static StoreView<OnboardingFeature::State, OnboardingFeature::Action> onboardingView(
      const StoreView<State, Action>& store);

  // Whether a key event is the paste-last-transcript hotkey: never while that hotkey is being recorded,
  // never without a hotkey or a key (releases and modifier changes), otherwise the same key with matching
  // modifiers. The handler swallows exactly the events this answers true for.
  static bool isPasteLastTranscriptHotKey(const KeyEvent& event, bool isRecordingThisHotKey,
                                          const std::optional<HotKey>& hotkey);
};

using AppStoreView = StoreView<AppFeature::State, AppFeature::Action>;

// For test failure messages.
void PrintTo(const AppFeature::State& state, std::ostream* os);
