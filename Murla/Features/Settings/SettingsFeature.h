#pragma once
// The settings feature: the state behind the settings window and the whole vocabulary of its edits.
//
// The state holds the shared settings record (every edit is one locked change of it, written to the
// settings file), the shared history, the in-memory flags the hotkey recorder and the remapping scratchpad
// raise, and what the window lists (languages, input devices, Ollama models). Two child features run on
// their own slices: the transcription model download and the refine model download.
//
// Composition, for every action in this order: the binding write, the transcription model download scope,
// the refine model download scope, then the feature's own reduce, which sees a child's action after the
// child. Every settings write is one locked change of the shared record, stored as received; the reduce
// repairs dependent fields (useDoubleTapOnly is never left on while the double-tap lock is off).
//
// Effects: the login item (one job at a time, the newest replacing a waiting one; a failure sets
// openOnLogin back to what the autostart folder holds), "UpdateAppMode" after showDockIcon, the recorder
// warm-up after super-fast mode, the sound switch, deleting recordings when history saving goes off, the
// settings task (SettingsTask.cpp), the Ollama listing and connection test (a new endpoint cancels both),
// and the permission requests. Hotkey recording is in SettingsHotKeyCapture.cpp.
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Features/Settings/ModelDownload/ModelDownloadFeature.h"
#include "Murla/Features/Settings/RefineModelDownload/RefineModelDownloadFeature.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Keys/KeyEvent.h"
#include "MurlaCore/Keys/Modifiers.h"
#include "MurlaCore/Permissions/HotkeyPermissionState.h"
#include "MurlaCore/Settings/Language.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/SharedFlags.h"
#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Store/BindingAction.h"
#include "MurlaCore/Store/Effect.h"

struct SettingsFeature {
  enum class RefineConnectionState { unknown, testing, ok, failed };
  enum class CancelID { loginItem, refineModels, refineConnection };

  struct State {
    Shared<MurlaSettings> kivSettings{settingsFileKey()};
    Shared<bool> isSettingHotKey{SharedFlags::isSettingHotKey()};
    Shared<bool> isSettingPasteLastTranscriptHotkey{SharedFlags::isSettingPasteLastTranscriptHotkey()};
    Shared<bool> isRemappingScratchpadFocused{SharedFlags::isRemappingScratchpadFocused()};
    Shared<TranscriptionHistory> transcriptionHistory{historyFileKey()};
    Shared<HotkeyPermissionState> hotkeyPermissionState{hotkeyPermissionStateKey()};
    std::vector<Language> languages;  // keyed by Language::id()
    Modifiers currentModifiers;           // gathered while the dictation hotkey is recorded
    Modifiers currentPasteLastModifiers;  // gathered while the paste-last-transcript hotkey is recorded
    std::string remappingScratchpadText;
    std::vector<AudioInputDevice> availableInputDevices;
    std::optional<std::string> defaultInputDeviceName;
    ModelDownloadFeature::State modelDownload;
    bool shouldFlashModelSection = false;  // the model section is highlighted (a dictation lacked its model)
    std::vector<std::string> availableRefineModels;  // listed by the Ollama endpoint
    RefineConnectionState refineConnectionState = RefineConnectionState::unknown;
    std::optional<std::string> refineModelsError;
    RefineModelDownloadFeature::State refineModelDownload;

    // The feature's own fields; the shared values are the same for every copy.
    bool operator==(const State& other) const;
  };

  struct binding { BindingAction<State> action; bool operator==(const binding&) const = default; };
  struct task { bool operator==(const task&) const = default; };
  struct startSettingHotKey { bool operator==(const startSettingHotKey&) const = default; };
  struct startSettingPasteLastTranscriptHotkey { bool operator==(const startSettingPasteLastTranscriptHotkey&) const = default; };
  struct clearPasteLastTranscriptHotkey { bool operator==(const clearPasteLastTranscriptHotkey&) const = default; };
  struct keyEvent {
    KeyEvent event;
    bool operator==(const keyEvent& o) const { return event.key == o.event.key && event.modifiers == o.event.modifiers; }
  };
  struct toggleOpenOnLogin { bool value; bool operator==(const toggleOpenOnLogin&) const = default; };
  struct toggleShowDockIcon { bool value; bool operator==(const toggleShowDockIcon&) const = default; };
  struct setAppAppearance { AppAppearance value; bool operator==(const setAppAppearance&) const = default; };
  struct togglePreventSystemSleep { bool value; bool operator==(const togglePreventSystemSleep&) const = default; };
  struct setRecordingAudioBehavior { RecordingAudioBehavior value; bool operator==(const setRecordingAudioBehavior&) const = default; };
  struct toggleSuperFastMode { bool value; bool operator==(const toggleSuperFastMode&) const = default; };
  struct setUseClipboardPaste { bool value; bool operator==(const setUseClipboardPaste&) const = default; };
  struct setCopyToClipboard { bool value; bool operator==(const setCopyToClipboard&) const = default; };
  struct setDoubleTapLockEnabled { bool value; bool operator==(const setDoubleTapLockEnabled&) const = default; };
  struct setUseDoubleTapOnly { bool value; bool operator==(const setUseDoubleTapOnly&) const = default; };
  struct setMinimumKeyTime { double seconds; bool operator==(const setMinimumKeyTime&) const = default; };
  struct setOutputLanguage { std::optional<std::string> value; bool operator==(const setOutputLanguage&) const = default; };
  struct setSelectedMicrophoneID { std::optional<std::string> value; bool operator==(const setSelectedMicrophoneID&) const = default; };
  struct setSoundEffectsEnabled { bool value; bool operator==(const setSoundEffectsEnabled&) const = default; };
  struct setSoundEffectsVolume { double value; bool operator==(const setSoundEffectsVolume&) const = default; };
  struct setShowTranscriptPreviewPanel { bool value; bool operator==(const setShowTranscriptPreviewPanel&) const = default; };
  struct setReviewBeforePaste { bool value; bool operator==(const setReviewBeforePaste&) const = default; };
  struct setTranscriptPreviewTextSize { TranscriptPreviewTextSize value; bool operator==(const setTranscriptPreviewTextSize&) const = default; };
  struct setLiveTranscriptPreview { bool value; bool operator==(const setLiveTranscriptPreview&) const = default; };
  struct requestMicrophone { bool operator==(const requestMicrophone&) const = default; };
  struct requestAccessibility { bool operator==(const requestAccessibility&) const = default; };
  struct requestInputMonitoring { bool operator==(const requestInputMonitoring&) const = default; };
  struct loadAvailableInputDevices { bool operator==(const loadAvailableInputDevices&) const = default; };
  struct availableInputDevicesLoaded {
    std::vector<AudioInputDevice> devices;
    std::optional<std::string> defaultName;
    bool operator==(const availableInputDevicesLoaded&) const = default;
  };
  struct modelDownload { ModelDownloadFeature::Action action; bool operator==(const modelDownload&) const = default; };
  struct toggleSaveTranscriptionHistory { bool value; bool operator==(const toggleSaveTranscriptionHistory&) const = default; };
  struct setMaxHistoryEntries { std::optional<int> value; bool operator==(const setMaxHistoryEntries&) const = default; };
  struct setModifierSide {
    Modifier::Kind kind;
    Modifier::Side side;
    bool operator==(const setModifierSide&) const = default;
  };
  struct setWordRemovalsEnabled { bool value; bool operator==(const setWordRemovalsEnabled&) const = default; };
  struct addWordRemoval { bool operator==(const addWordRemoval&) const = default; };
  struct updateWordRemoval { WordRemoval value; bool operator==(const updateWordRemoval&) const = default; };
  struct removeWordRemoval { Uuid id; bool operator==(const removeWordRemoval&) const = default; };
  struct addWordRemapping { bool operator==(const addWordRemapping&) const = default; };
  struct updateWordRemapping { WordRemapping value; bool operator==(const updateWordRemapping&) const = default; };
  struct removeWordRemapping { Uuid id; bool operator==(const removeWordRemapping&) const = default; };
  struct setRemappingScratchpadFocused { bool value; bool operator==(const setRemappingScratchpadFocused&) const = default; };
  struct setRefineEnabled { bool value; bool operator==(const setRefineEnabled&) const = default; };
  struct setRefineRuntimeMode { RefineRuntimeMode value; bool operator==(const setRefineRuntimeMode&) const = default; };
  struct setRefineEndpoint { std::string value; bool operator==(const setRefineEndpoint&) const = default; };
  struct setRefineModel { std::string value; bool operator==(const setRefineModel&) const = default; };
  struct setRefineSystemPrompt { std::string value; bool operator==(const setRefineSystemPrompt&) const = default; };
  struct resetRefineSystemPrompt { bool operator==(const resetRefineSystemPrompt&) const = default; };
  struct setRefineTemperature { double value; bool operator==(const setRefineTemperature&) const = default; };
  struct setRefineFallbackOnError { bool value; bool operator==(const setRefineFallbackOnError&) const = default; };
  struct loadRefineModels { bool operator==(const loadRefineModels&) const = default; };
  struct refineModelsLoaded { std::vector<std::string> models; bool operator==(const refineModelsLoaded&) const = default; };
  struct refineModelsFailed { std::string message; bool operator==(const refineModelsFailed&) const = default; };
  struct testRefineConnection { bool operator==(const testRefineConnection&) const = default; };
  struct refineConnectionTested { bool ok; bool operator==(const refineConnectionTested&) const = default; };
  struct refineModelDownload {
    RefineModelDownloadFeature::Action action;
    bool operator==(const refineModelDownload&) const = default;
  };

  // A login-item job failed; openOnLogin follows what is registered now.
  struct loginItemFailed { bool isRegistered; bool operator==(const loginItemFailed&) const = default; };

  using Action = std::variant<
      binding, task, startSettingHotKey, startSettingPasteLastTranscriptHotkey, clearPasteLastTranscriptHotkey,
      keyEvent, toggleOpenOnLogin, toggleShowDockIcon, setAppAppearance, togglePreventSystemSleep,
      setRecordingAudioBehavior, toggleSuperFastMode, setUseClipboardPaste, setCopyToClipboard,
      setDoubleTapLockEnabled, setUseDoubleTapOnly, setMinimumKeyTime, setOutputLanguage, setSelectedMicrophoneID,
      setSoundEffectsEnabled, setSoundEffectsVolume, setShowTranscriptPreviewPanel, setReviewBeforePaste,
      setTranscriptPreviewTextSize, setLiveTranscriptPreview, requestMicrophone, requestAccessibility,
      requestInputMonitoring, loadAvailableInputDevices, availableInputDevicesLoaded, modelDownload,
      toggleSaveTranscriptionHistory, setMaxHistoryEntries, setModifierSide, setWordRemovalsEnabled, addWordRemoval,
      updateWordRemoval, removeWordRemoval, addWordRemapping, updateWordRemapping, removeWordRemapping,
      setRemappingScratchpadFocused, setRefineEnabled, setRefineRuntimeMode, setRefineEndpoint, setRefineModel,
      setRefineSystemPrompt, resetRefineSystemPrompt, setRefineTemperature, setRefineFallbackOnError,
      loadRefineModels, refineModelsLoaded, refineModelsFailed, testRefineConnection, refineConnectionTested,
      refineModelDownload, loginItemFailed>;

  // A view's binding to one field of the settings record: applied as one locked write of the shared
  // record, then repaired like every binding.
  template <class Value>
  static binding bindSetting(Value MurlaSettingsFields::*field, Value value, std::string name) {
    return binding{BindingAction<State>::make(std::move(name), value, [field, value](State& state) {
      state.kivSettings.withLock([&](MurlaSettings& settings) { settings.*field = value; });
    })};
  }

  static Effect<Action> reduce(State& state, const Action& action);

  // Parts of the own reduce, each in its own file: the settings task (SettingsTask.cpp) and hotkey
  // recording with the modifier-side choice (SettingsHotKeyCapture.cpp).
  static Effect<Action> startTask(State& state);
  static Effect<Action> captureHotKey(State& state, const Action& action);
  // Ends both hotkey recordings, storing nothing (the settings task does it when it ends).
  static void endHotKeyRecordings();
};

// For test failure messages.
void PrintTo(const SettingsFeature::State& state, std::ostream* os);
