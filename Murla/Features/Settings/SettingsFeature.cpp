/*
 * Turns each settings action into state changes plus an effect. reduce applies a binding's write,
 * hands a child's action to that child's reducer, and then passes every action to ownReduce, which
 * picks its branch by the action's type at compile time. Plain edits find their field through the
 * storedIn overloads; edits with consequences have their own branches. Slow or outside work leaves
 * as an effect, and its outcome comes back as another action, such as refineModelsLoaded or
 * loginItemFailed. The settings record is changed under its lock, and decisions that depend on a
 * write read the record after it.
 */
#include "Murla/Features/Settings/SettingsFeature.h"

#include <algorithm>
#include <utility>

#include "Murla/Clients/TranscriptPersistence/TranscriptAudioDeletion.h"
#include "Murla/Features/Settings/SettingsEffects.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Store/Store.h"

namespace {
using F = SettingsFeature;
using FEffect = Effect<F::Action>;

// One locked write of one settings field, stored as received.
template <class Value, class Given>
void write(F::State& state, Value MurlaSettingsFields::*field, Given&& value) {
  // The explicit Value(...) converts the given value to the field's type, so the two types need
  // not be the same.
  state.kivSettings.withLock([&](MurlaSettings& settings) { settings.*field = Value(std::forward<Given>(value)); });
}

// The same for a field of the Refine settings.
template <class Value, class Given>
void write(F::State& state, Value RefineSettings::*field, Given&& value) {
  // The class of the member pointer selects this overload, so callers write the same call for a
  // top-level field and a Refine field.
  state.kivSettings.withLock(
      [&](MurlaSettings& settings) { settings.refine.*field = Value(std::forward<Given>(value)); });
}

// The same for an edit with no side effect.
template <class Field, class Given>
FEffect written(F::State& state, Field field, Given&& value) {
  // Field is deduced as the whole member pointer, which lets one helper serve both write
  // overloads.
  write(state, field, std::forward<Given>(value));
  return FEffect::none();
}

// The edits that store their value in one field and do nothing else. Every other edit has its own case
// in ownReduce, with what it does besides the write.
using S = MurlaSettingsFields;
using R = RefineSettings;
// Only the type of the argument matters here; its value is not read. An overload is all it takes
// to route an action: ownReduce tests for one before its other branches, so an action listed here
// never reaches a branch of its own. The action must keep its payload in a member called value.
constexpr auto storedIn(const F::setAppAppearance&) { return &S::appAppearance; }
constexpr auto storedIn(const F::togglePreventSystemSleep&) { return &S::preventSystemSleep; }
constexpr auto storedIn(const F::setRecordingAudioBehavior&) { return &S::recordingAudioBehavior; }
constexpr auto storedIn(const F::setUseClipboardPaste&) { return &S::useClipboardPaste; }
constexpr auto storedIn(const F::setCopyToClipboard&) { return &S::copyToClipboard; }
constexpr auto storedIn(const F::setOutputLanguage&) { return &S::outputLanguage; }
constexpr auto storedIn(const F::setSelectedMicrophoneID&) { return &S::selectedMicrophoneID; }
constexpr auto storedIn(const F::setSoundEffectsVolume&) { return &S::soundEffectsVolume; }
constexpr auto storedIn(const F::setShowTranscriptPreviewPanel&) { return &S::showTranscriptPreviewPanel; }
constexpr auto storedIn(const F::setReviewBeforePaste&) { return &S::reviewBeforePaste; }
constexpr auto storedIn(const F::setTranscriptPreviewTextSize&) { return &S::transcriptPreviewTextSize; }
constexpr auto storedIn(const F::setLiveTranscriptPreview&) { return &S::liveTranscriptPreview; }
constexpr auto storedIn(const F::setMaxHistoryEntries&) { return &S::maxHistoryEntries; }
constexpr auto storedIn(const F::setWordRemovalsEnabled&) { return &S::wordRemovalsEnabled; }
constexpr auto storedIn(const F::setRefineModel&) { return &R::model; }
constexpr auto storedIn(const F::setRefineSystemPrompt&) { return &R::systemPrompt; }
constexpr auto storedIn(const F::setRefineTemperature&) { return &R::temperature; }
constexpr auto storedIn(const F::setRefineFallbackOnError&) { return &R::fallbackOnError; }

// The double-tap-only mode needs the double-tap lock.
void repairDoubleTap(F::State& state) {
  // Check and change share one lock, so no other writer can come between them. Lock off with
  // only-mode on becomes both off; the other combinations stay as they are.
  state.kivSettings.withLock([](MurlaSettings& settings) {
    if (!settings.doubleTapLockEnabled && settings.useDoubleTapOnly) settings.useDoubleTapOnly = false;
  });
}

template <class Rule>
void replaceFirst(std::vector<Rule>& rules, const Rule& rule) {
  // An unknown id changes nothing: an update that arrives after its rule was removed does not add
  // the rule again.
  auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rule.id; });
  if (it != rules.end()) *it = rule;
}

template <class Rule>
void removeAll(std::vector<Rule>& rules, const Uuid& id) {
  // Removes every rule with this id, and does nothing when there is none.
  std::erase_if(rules, [&](const Rule& r) { return r.id == id; });
}

FEffect turnHistoryOff(F::State& state) {
  // The switch goes off before the list is emptied. These are two records with two locks, taken
  // one after the other and never nested.
  write(state, &MurlaSettingsFields::saveTranscriptionHistory, false);
  // The exchange leaves an empty list behind and carries the old entries out of the lock. The
  // returned effect then owns them and knows which recordings to delete, although the history no
  // longer lists them.
  auto removed = state.transcriptionHistory.withLock(
      [](TranscriptionHistory& history) { return std::exchange(history.history, {}); });
  return deleteTranscriptAudioFiles<F::Action>(std::move(removed));
}

// The actions sent at once after Refine is switched on or its mode changes.
FEffect followRefineMode(F::State& state, bool switchedOn) {
  // Works on one copy taken after the caller's write, so mode and switch below belong to the same
  // moment.
  const RefineSettings refine = state.kivSettings.read([](const MurlaSettings& s) { return s.refine; });
  // Ollama models are listed only while none are known; a list already loaded is reused. This
  // holds for a mode change even when Refine is off.
  if (refine.runtimeMode == RefineRuntimeMode::ollama)
    return state.availableRefineModels.empty() ? FEffect::send(F::loadRefineModels{}) : FEffect::none();
  // After a mode change switchedOn is false and the stored switch decides: with Refine off,
  // choosing this mode starts nothing. The child's task is sent as a wrapped action, so it passes
  // through reduce like any other.
  if (switchedOn || refine.isEnabled) return FEffect::send(F::refineModelDownload{RefineModelDownloadFeature::task{}});
  return FEffect::none();
}

FEffect applyRefineModels(F::State& state, const std::vector<std::string>& models) {
  state.availableRefineModels = models;
  state.refineModelsError.reset();
  // An empty listing counts as a success but keeps the configured model, since front() on an empty
  // vector is undefined.
  if (models.empty()) return FEffect::none();
  state.kivSettings.withLock([&](MurlaSettings& settings) {
    // Keeps the chosen model if it is listed. With "b" chosen, {"a", "b"} leaves "b", while {"a",
    // "c"} switches to "a".
    if (std::find(models.begin(), models.end(), settings.refine.model) == models.end())
      settings.refine.model = models.front();
  });
  return FEffect::none();
}

// The visitor is instantiated once per action type and keeps only the matching branch, so the
// order of the tests matters just where two could match. The last else takes whatever is left: a
// new action type without a branch still compiles and goes to captureHotKey.
FEffect ownReduce(F::State& state, const F::Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        // Settings edits.
        if constexpr (requires { storedIn(a); }) {
          return written(state, storedIn(a), a.value);
        } else if constexpr (std::is_same_v<A, F::binding>) {
          // reduce has already applied the write. A binding may have touched either double-tap
          // field, so the repair follows every one.
          repairDoubleTap(state);
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::toggleOpenOnLogin>) {
          write(state, &S::openOnLogin, a.value);
          return SettingsEffects::loginItem(a.value);
        } else if constexpr (std::is_same_v<A, F::loginItemFailed>) {
          // Corrects the stored value without starting loginItem again, so a failing registration
          // cannot loop.
          return written(state, &S::openOnLogin, a.isRegistered);
        } else if constexpr (std::is_same_v<A, F::toggleShowDockIcon>) {
          write(state, &S::showDockIcon, a.value);
          return SettingsEffects::postUpdateAppMode();
        } else if constexpr (std::is_same_v<A, F::toggleSuperFastMode>) {
          write(state, &S::superFastModeEnabled, a.value);
          return SettingsEffects::warmUpRecorder();
        } else if constexpr (std::is_same_v<A, F::setDoubleTapLockEnabled>) {
          // Both fields change under one lock, so no reader finds only-mode on with the double-tap
          // lock off.
          state.kivSettings.withLock([&](MurlaSettings& s) {
            s.doubleTapLockEnabled = a.value;
            if (!a.value) s.useDoubleTapOnly = false;
          });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::setUseDoubleTapOnly>) {
          // Turning only-mode on while the double-tap lock is off stores false: the request is
          // refused, and the lock is not switched on for it.
          state.kivSettings.withLock([&](MurlaSettings& s) { s.useDoubleTapOnly = a.value && s.doubleTapLockEnabled; });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::setMinimumKeyTime>) {
          // Needs its own branch because the payload is called seconds, while the storedIn route
          // reads a.value.
          return written(state, &S::minimumKeyTime, a.seconds);
        } else if constexpr (std::is_same_v<A, F::setSoundEffectsEnabled>) {
          write(state, &S::soundEffectsEnabled, a.value);
          return SettingsEffects::setSoundEffectsEnabled(a.value);
        } else if constexpr (std::is_same_v<A, F::toggleSaveTranscriptionHistory>) {
          // Only switching off has consequences. Switching on again stores the flag and does not
          // bring the removed entries back.
          if (!a.value) return turnHistoryOff(state);
          return written(state, &S::saveTranscriptionHistory, true);
        } else if constexpr (std::is_same_v<A, F::addWordRemoval>) {
          state.kivSettings.withLock([](MurlaSettings& s) { s.wordRemovals.push_back(WordRemoval{}); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::updateWordRemoval>) {
          state.kivSettings.withLock([&](MurlaSettings& s) { replaceFirst(s.wordRemovals, a.value); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::removeWordRemoval>) {
          state.kivSettings.withLock([&](MurlaSettings& s) { removeAll(s.wordRemovals, a.id); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::addWordRemapping>) {
          // A new remapping goes to the front of its list, unlike a new word removal, which goes
          // to the end.
          state.kivSettings.withLock(
              [](MurlaSettings& s) { s.wordRemappings.insert(s.wordRemappings.begin(), WordRemapping{}); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::updateWordRemapping>) {
          state.kivSettings.withLock([&](MurlaSettings& s) { replaceFirst(s.wordRemappings, a.value); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::removeWordRemapping>) {
          state.kivSettings.withLock([&](MurlaSettings& s) { removeAll(s.wordRemappings, a.id); });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::setRemappingScratchpadFocused>) {
          // This is a shared in-memory flag and not a settings field, so the settings record stays
          // untouched.
          state.isRemappingScratchpadFocused.set(a.value);
          return FEffect::none();
        }
        // Refine settings.
        else if constexpr (std::is_same_v<A, F::setRefineEnabled>) {
          // The write must come first, because followRefineMode reads the settings back.
          write(state, &R::isEnabled, a.value);
          return a.value ? followRefineMode(state, true) : FEffect::none();
        } else if constexpr (std::is_same_v<A, F::setRefineRuntimeMode>) {
          write(state, &R::runtimeMode, a.value);
          return followRefineMode(state, false);
        } else if constexpr (std::is_same_v<A, F::setRefineEndpoint>) {
          write(state, &R::endpoint, a.value);
          // What was learned from the old endpoint no longer applies. The emptied list also makes
          // followRefineMode ask again the next time it runs in Ollama mode.
          state.refineConnectionState = F::RefineConnectionState::unknown;
          state.availableRefineModels.clear();
          // Answers about the old endpoint must not land on the new one.
          return FEffect::merge(FEffect::cancel(F::CancelID::refineModels),
                                FEffect::cancel(F::CancelID::refineConnection));
        } else if constexpr (std::is_same_v<A, F::resetRefineSystemPrompt>) {
          return written(state, &R::systemPrompt, R::defaultSystemPrompt);
        } else if constexpr (std::is_same_v<A, F::loadRefineModels>) {
          // Only the old error goes now; the known models stay in place until the answer replaces
          // or clears them.
          state.refineModelsError.reset();
          return SettingsEffects::listRefineModels(state.kivSettings.read([](const MurlaSettings& s) { return s.refine.endpoint; }));
        } else if constexpr (std::is_same_v<A, F::refineModelsLoaded>) {
          return applyRefineModels(state, a.models);
        } else if constexpr (std::is_same_v<A, F::refineModelsFailed>) {
          state.availableRefineModels.clear();
          state.refineModelsError = a.message;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::testRefineConnection>) {
          // Set in the same reduction that starts the test, so the state shows testing until
          // refineConnectionTested arrives or a new endpoint resets it to unknown.
          state.refineConnectionState = F::RefineConnectionState::testing;
          return SettingsEffects::testRefineConnection(
              state.kivSettings.read([](const MurlaSettings& s) { return s.refine.endpoint; }));
        } else if constexpr (std::is_same_v<A, F::refineConnectionTested>) {
          state.refineConnectionState = a.ok ? F::RefineConnectionState::ok : F::RefineConnectionState::failed;
          return FEffect::none();
        }
        // Devices, permissions and the children.
        else if constexpr (std::is_same_v<A, F::loadAvailableInputDevices>) {
          return SettingsEffects::loadInputDevices();
        } else if constexpr (std::is_same_v<A, F::availableInputDevicesLoaded>) {
          state.availableInputDevices = a.devices;
          state.defaultInputDeviceName = a.defaultName;
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, F::requestMicrophone>) {
          MurlaLog::settings().info("User requested microphone permission from settings");
          return SettingsEffects::requestMicrophone();
        } else if constexpr (std::is_same_v<A, F::requestAccessibility>) {
          MurlaLog::settings().info("User requested accessibility permission from settings");
          return SettingsEffects::requestAccessibility();
        } else if constexpr (std::is_same_v<A, F::requestInputMonitoring>) {
          MurlaLog::settings().info("User requested input monitoring permission from settings");
          return SettingsEffects::requestInputMonitoring();
        } else if constexpr (std::is_same_v<A, F::modelDownload> || std::is_same_v<A, F::refineModelDownload>) {
          // The transcription-model child stores a selection itself, resolved over its list; writing the
          // raw name again here would undo that resolution.
          return FEffect::none();
        }
        // The settings task and hotkey recording.
        else if constexpr (std::is_same_v<A, F::task>) {
          return SettingsFeature::startTask(state);
        } else {
          // Hotkey starts, the clearing of the paste hotkey, key events and the modifier side end
          // up here. The whole variant is passed on, since captureHotKey tells them apart itself.
          return SettingsFeature::captureHotKey(state, action);
        }
      },
      action);
}

}  // namespace

// States that differ only in a shared value, such as the settings record, compare equal. The list
// is kept by hand: a new plain field must be added here, or a change to it goes unnoticed in
// comparisons.
bool SettingsFeature::State::operator==(const State& other) const {
  return languages == other.languages && currentModifiers == other.currentModifiers &&
         currentPasteLastModifiers == other.currentPasteLastModifiers &&
         remappingScratchpadText == other.remappingScratchpadText &&
         availableInputDevices == other.availableInputDevices &&
         defaultInputDeviceName == other.defaultInputDeviceName && modelDownload == other.modelDownload &&
         shouldFlashModelSection == other.shouldFlashModelSection &&
         availableRefineModels == other.availableRefineModels &&
         refineConnectionState == other.refineConnectionState && refineModelsError == other.refineModelsError &&
         refineModelDownload == other.refineModelDownload;
}

// The order of the steps carries meaning: the binding write comes before ownReduce so that the
// double-tap repair sees it, and a child reduces before ownReduce sees the same action. The
// effects of both are merged, with none standing in when no child was addressed.
Effect<SettingsFeature::Action> SettingsFeature::reduce(State& state, const Action& action) {
  // 1. The binding write.
  if (const auto* b = std::get_if<binding>(&action)) b->action.apply(state);

  // 2 and 3. The children, on their slices.
  FEffect children = FEffect::none();
  if (const auto* child = std::get_if<modelDownload>(&action)) {
    // The child works on its own slice of the state. The lambda wraps each action its effects send
    // back into modelDownload, which brings it through this same branch.
    children = scopeReducer<Action>(state.modelDownload, child->action, &ModelDownloadFeature::reduce,
                                    [](ModelDownloadFeature::Action a) { return Action{modelDownload{std::move(a)}}; });
  } else if (const auto* child = std::get_if<refineModelDownload>(&action)) {
    children = scopeReducer<Action>(state.refineModelDownload, child->action, &RefineModelDownloadFeature::reduce,
                                    [](RefineModelDownloadFeature::Action a) {
                                      return Action{refineModelDownload{std::move(a)}};
                                    });
  }

  // 4. The feature's own reduce.
  return FEffect::merge(std::move(children), ownReduce(state, action));
}

// A summary, not a full dump: languages appear only as a count and the shared values not at all,
// so two unequal states can print the same text.
void PrintTo(const SettingsFeature::State& state, std::ostream* os) {
  // Indexed by the enum's number, so the order must match RefineConnectionState: failed is 3 and
  // picks the fourth name. A new enumerator needs an entry here, or the lookup runs past the
  // array.
  static constexpr const char* connection[] = {"unknown", "testing", "ok", "failed"};
  *os << "{shouldFlashModelSection: " << std::boolalpha << state.shouldFlashModelSection
      << ", languages: " << state.languages.size() << ", inputDevices: [";
  for (const auto& device : state.availableInputDevices) *os << device.id << " ";
  *os << "], defaultInput: " << state.defaultInputDeviceName.value_or("none") << ", refineModels: [";
  for (const auto& model : state.availableRefineModels) *os << model << " ";
  *os << "], connection: " << connection[static_cast<int>(state.refineConnectionState)]
      << ", refineError: " << state.refineModelsError.value_or("none")
      << ", modifiers: " << state.currentModifiers.count() << "/" << state.currentPasteLastModifiers.count()
      << ", loadingModels: " << state.modelDownload.isLoadingModels << "}";
}
