/*
 * Turns each dictation action into a state change and an effect, carrying a dictation from the
 * hotkey to its delivery. The hotkey actions only send further actions; startRecording,
 * stopRecording and transcriptionResult move the state on, and the effects they return do the work
 * and report back with new actions. The flags and pendingReview say what is in progress and can
 * overlap, since an earlier transcript may still be in delivery while a new recording runs. Each
 * recording gets its own start gate, which the effects that end it receive. Once isQuitting is
 * raised, no recording starts and transcripts are filed instead of delivered.
 */
#include "Murla/Features/Transcription/TranscriptionFeature.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Features/Transcription/ForceQuitCommand.h"
#include "Murla/Features/Transcription/TranscriptionEffects.h"
#include "MurlaCore/Logging/LogFormat.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Logic/RecordingDecisionEngine.h"
#include "MurlaCore/Store/DependencyScope.h"
#include "MurlaCore/WordRules/WordRemappingApplier.h"
#include "MurlaCore/WordRules/WordRemovalApplier.h"

namespace {
using F = TranscriptionFeature;
using Fx = Effect<F::Action>;
namespace Fxs = TranscriptionEffects;

// "2026-01-01T09:30:00Z"
std::string iso8601(Clock::Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  // gmtime_r fills the local struct, where gmtime would return a buffer shared between threads.
  gmtime_r(&seconds, &utc);
  // A four-digit year gives 20 characters and the terminating null, so 32 leaves room.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The time comes from the Clock of the current dependencies, so a scope that replaces the Clock
// controls the start, the stop and the durations alike.
Clock::Date now() { return currentDependencies().get<Clock>().now(); }

// Fractions are kept: a start at 09:30:00.0 and an end at 09:30:01.5 give 1.5. Without a start the
// result is 0.
double secondsSince(const std::optional<Clock::Date>& start, Clock::Date end) {
  if (!start) return 0;
  return std::chrono::duration<double>(end - *start).count();
}

}  // namespace

namespace {
using State = TranscriptionFeature::State;

// The shared flag mirrors pendingReview for readers outside this state. Each place here that sets
// or clears pendingReview calls this as well; a new one must do the same or the two drift apart.
void setReviewing(State& state, bool reviewing) {
  state.isReviewingTranscript.withLock([reviewing](bool& value) { value = reviewing; });
}

// The three refusals come before the first change to the state, so a refused start leaves
// isRecording false, and the hotkey's release then does nothing.
Fx reduceStartRecording(State& state) {
  // hotKeyPressed tests this too, but it only sends startRecording, and a quit may be handled
  // between the two actions.
  if (state.isQuitting.get()) return Fx::none();
  const auto& log = MurlaLog::transcription();
  const auto microphone = currentDependencies().get<PermissionClient>().microphoneStatus();
  if (microphone != PermissionStatus::granted) {
    log.notice("Hotkey ignored: microphone permission not granted (status=%{public}s). Open Settings → Permissions.",
               std::string(toString(microphone)));
    return Fxs::microphoneDenied();
  }
  // modelMissing changes nothing in this reducer; it is sent so that the root feature can react to
  // it.
  if (!state.modelBootstrapState.read([](const ModelBootstrapState& s) { return s.isModelReady; }))
    return Fx::merge(Fx::send(F::modelMissing{}), Fxs::modelNotReady());

  const auto start = now();
  state.isRecording = true;
  state.recordingStartTime = start;
  state.previewText.clear();
  // The new gate must be in the state before the effect is built below, because startRecording is
  // given state.recordingStart as its own gate and the old one as `previous`.
  auto previous = std::exchange(state.recordingStart, std::make_shared<RecordingStartGate>());
  // If the old review stayed, a cancel during the new transcription would end that review instead,
  // since reduceCancel looks at pendingReview before isTranscribing.
  auto overtaken = std::exchange(state.pendingReview, std::nullopt);
  setReviewing(state, false);
  // Noted now because another application may have come to the front by the time the transcript
  // arrives; reduceResult passes these values on to the delivery.
  if (auto front = currentDependencies().get<Workspace>().frontmostApplication()) {
    state.sourceAppBundleID = front->bundleID;
    state.sourceAppName = front->name;
    state.sourceAppPID = front->pid;
  }
  log.notice("Recording started at %s", iso8601(start));

  struct Read {
    std::string model;
    std::optional<std::string> language;
    bool preventSleep;
    bool livePreview;
  };
  // A single read keeps the values consistent with each other. Partial text needs both switches:
  // with liveTranscriptPreview on but the preview panel off, livePreview is false and no effect is
  // started for it.
  const auto settings = state.kivSettings.read([](const MurlaSettings& s) {
    return Read{s.selectedModel, s.outputLanguage, s.preventSystemSleep,
                s.liveTranscriptPreview && s.showTranscriptPreviewPanel};
  });
  // The dismiss timer of the last delivery has to go. It could otherwise fire just after a short
  // recording ended, when dismissPreview no longer finds isRecording set, and clear the new
  // dictation's text.
  auto effect = Fx::merge(Fx::cancel(F::CancelID::recordingCleanup), Fx::cancel(F::CancelID::previewDismiss),
                          Fxs::startRecording(state.recordingStart, std::move(previous), settings.preventSleep));
  // A review the user left for a new dictation is filed, not lost.
  if (overtaken)
    effect = Fx::merge(std::move(effect), Fxs::fileOvertakenReview(std::move(*overtaken), state.transcriptionHistory,
                                                                   state.kivSettings));
  // Runs until a stop, cancel or discard cancels CancelID::livePreview; each of those paths has to
  // do so.
  if (settings.livePreview) effect = Fx::merge(std::move(effect), Fxs::livePreview(settings.model, settings.language));
  return effect;
}

// Expects a running recording: hotKeyReleased checks isRecording before it sends stopRecording.
// The start time stays in the state, because reduceResult still needs it.
Fx reduceStopRecording(State& state) {
  state.isRecording = false;
  const auto stop = now();
  // Used for the log line only; the decision below is given the start and the stop themselves.
  const double duration = secondsSince(state.recordingStartTime, stop);
  struct Read {
    HotKey hotkey;
    double minimumKeyTime;
    std::string model;
    std::optional<std::string> language;
  };
  auto [hotkey, minimumKeyTime, model, language] = state.kivSettings.read([](const MurlaSettings& s) {
    return Read{s.hotkey, s.minimumKeyTime, s.selectedModel, s.outputLanguage};
  });
  const auto decision = RecordingDecisionEngine::decide({hotkey, minimumKeyTime, state.recordingStartTime, stop});
  const auto& log = MurlaLog::transcription();
  log.notice("Recording stopped duration=%ss start=%s stop=%s decision=%s minimumKeyTime=%s hotkeyHasKey=%{bool}d",
             LogFormat::fixed(duration, 3), state.recordingStartTime ? iso8601(*state.recordingStartTime) : std::string("nil"),
             iso8601(stop), std::string(RecordingDecisionEngine::description(decision)), LogFormat::fixed(minimumKeyTime, 2),
             hotkey.key.has_value());

  // isTranscribing is not raised on this path, so no result is awaited and the state is idle again
  // at once. An earlier error also stays, as it is cleared only when a transcription begins.
  if (decision == RecordingDecisionEngine::Decision::discardShortRecording) {
    log.notice("Discarding short recording per decision %s", std::string(RecordingDecisionEngine::description(decision)));
    state.previewText.clear();
    return Fx::merge(Fx::cancel(F::CancelID::livePreview), Fxs::discardShortRecording(state.recordingStart));
  }
  // Raised before the effect runs, so a hotkey press or a cancel that comes right away already
  // finds a transcription to end.
  state.isTranscribing = true;
  state.error.reset();
  state.isPrewarming = true;
  return Fx::merge(Fx::cancel(F::CancelID::livePreview), Fxs::transcribe(state.recordingStart, std::move(model), std::move(language)));
}

Fx reduceResult(State& state, const F::transcriptionResult& result) {
  state.isTranscribing = false;
  state.isPrewarming = false;
  const auto& log = MurlaLog::transcription();

  // Tested on the raw text, before the word rules, so that no removal or remapping can hide the
  // command or produce it.
  if (ForceQuitCommand::matches(result.text)) {
    log.fault("Force quit voice command recognized; terminating Kiv.");
    return Fxs::forceQuit(result.audioURL);
  }
  // An empty transcript ends the dictation; its recording goes with it.
  if (result.text.empty()) return Fxs::deleteRecording(result.audioURL);

  const double duration = secondsSince(state.recordingStartTime, now());
  log.info("Raw transcription: '%s'", result.text);

  struct Read {
    std::vector<WordRemapping> remappings;
    bool removalsEnabled;
    std::vector<WordRemoval> removals;
    bool reviewBeforePaste;
    bool showPreviewPanel;
    RefineSettings refine;
  };
  // Read when the transcript arrives, not when the recording started: a rule or a review setting
  // changed in between already applies to this text.
  auto settings = state.kivSettings.read([](const MurlaSettings& s) {
    return Read{s.wordRemappings, s.wordRemovalsEnabled, s.wordRemovals, s.reviewBeforePaste,
                s.showTranscriptPreviewPanel, s.refine};
  });

  std::string text = result.text;
  // Read once: the rules and the refine pass are skipped together or not at all.
  const bool scratchpadFocused = state.isRemappingScratchpadFocused.get();
  if (scratchpadFocused) {
    log.info("Scratchpad focused; skipping word modifications");
  } else {
    // Removals run before remappings, so remappings see the shortened text, and the words they put
    // in are not examined by the removals.
    if (settings.removalsEnabled) {
      auto removed = WordRemovalApplier::apply(text, settings.removals);
      if (removed != text) {
        long enabled = 0;
        // Counts the rules switched on, not those that matched: three rules with one switched off
        // log 2, even when a single word was removed.
        for (const auto& removal : settings.removals) enabled += removal.isEnabled ? 1 : 0;
        log.info("Applied %ld word removal(s)", enabled);
        text = std::move(removed);
      }
    }
    auto remapped = WordRemappingApplier::apply(text, settings.remappings);
    if (remapped != text) {
      log.info("Applied %ld word remapping(s)", static_cast<long>(settings.remappings.size()));
      text = std::move(remapped);
    }
  }
  // The rules can leave nothing, for example when every spoken word is on the removal list. There
  // is then nothing to refine, review or insert, so it ends like an empty transcript.
  if (text.empty()) return Fxs::deleteRecording(result.audioURL);
  // Comes after the word rules, so the filed text has them applied, and before the preview and
  // isRefining are touched, since neither a refine pass nor a review follows. The review is filled
  // by position: bundle ID and name have the same type, so swapping them would still compile.
  if (state.isQuitting.get())
    return Fxs::fileOnQuit({std::move(text), duration, state.sourceAppBundleID, state.sourceAppName,
                            state.sourceAppPID, result.audioURL},
                           state.transcriptionHistory, state.kivSettings);

  // A review needs its text on screen, so reviewBeforePaste shows the preview even when the panel
  // is switched off.
  const bool showPreview = settings.reviewBeforePaste || settings.showPreviewPanel;
  // Has to copy the text before the delivery below moves it away.
  if (showPreview) state.previewText = text;
  const bool refine = settings.refine.isEnabled && !scratchpadFocused;
  // Lowered again by refineFinished or by a transcriptionError.
  if (refine) state.isRefining = true;

  // Takes over the text and the refine settings, so neither may be read from the locals
  // afterwards. The initializers must keep the order in which Delivery declares its fields.
  Fxs::Delivery delivery{
      .text = std::move(text),
      .refine = refine,
      .sourceAppName = state.sourceAppName,
      .sourceAppBundleID = state.sourceAppBundleID,
      .refineSettings = std::move(settings.refine),
      .recording = result.audioURL,
      .showPreview = showPreview,
      .reviewBeforePaste = settings.reviewBeforePaste,
      .duration = duration,
      .sourceAppPID = state.sourceAppPID,
      .history = state.transcriptionHistory,
      .settings = state.kivSettings,
  };
  return Fxs::refineAndDeliver(std::move(delivery));
}

// isRecording is left alone, so an error from an earlier dictation does not end a recording that
// has started since.
Fx reduceError(State& state, const F::transcriptionError& failure) {
  state.isTranscribing = false;
  state.isPrewarming = false;
  state.isRefining = false;
  state.previewText.clear();
  state.pendingReview.reset();
  setReviewing(state, false);
  state.error = failure.message;
  if (failure.audioURL) return Fxs::deleteRecording(*failure.audioURL);
  return Fx::none();
}

// A cancel ends one dictation: the one recording; else the review waiting; else the transcription
// running. Dictations whose transcripts exist are left to their delivery: a refine pass, a filing or an
// insertion of an earlier dictation goes on whatever happens to a later one.
Fx reduceCancel(State& state) {
  // With a recording and an earlier transcription both running and no review waiting, a first
  // cancel ends the recording and a second one the transcription.
  if (state.isRecording) {
    // An earlier dictation may still be transcribing: its flags stay.
    state.isRecording = false;
    state.previewText.clear();
    return Fx::merge(Fx::cancel(F::CancelID::previewDismiss), Fx::cancel(F::CancelID::livePreview),
                     Fxs::cancelRecording(state.recordingStart));
  }
  // Goes through the reviewCancel action, so the banner's Cancel and a general cancel share one
  // way of dropping the review and its recording.
  if (state.pendingReview) return Fx::send(F::reviewCancel{});
  // A dictation that is only refining ends here untouched, because isRefining is not consulted.
  if (!state.isTranscribing) return Fx::none();
  state.isTranscribing = false;
  state.isPrewarming = false;
  state.previewText.clear();
  return Fx::merge(Fx::cancel(F::CancelID::transcription), Fx::cancel(F::CancelID::previewDismiss),
                   Fx::cancel(F::CancelID::livePreview), Fxs::cancelRecording(state.recordingStart));
}

// Unlike a cancel, this acts on a running recording only: a waiting review or a running
// transcription is not ended. reduceQuit calls it directly for the same clean-up.
Fx reduceDiscard(State& state) {
  if (!state.isRecording) return Fx::none();
  state.isRecording = false;
  state.isPrewarming = false;
  state.previewText.clear();
  return Fx::merge(Fx::cancel(F::CancelID::livePreview), Fxs::discardRecording(state.recordingStart));
}

// Takes the pending review out of the state for paste or copy; the text stays in the preview.
std::optional<F::PendingReview> takeReview(State& state) {
  // A review can be taken once. A second Paste, or a Copy after a Paste, finds nothing and its
  // caller returns no effect.
  if (!state.pendingReview) return std::nullopt;
  auto review = std::move(*state.pendingReview);
  // Moving the value out leaves the optional engaged, so without this reset an emptied review
  // would still count as pending.
  state.pendingReview.reset();
  setReviewing(state, false);
  return review;
}

// The application ends. A recording still running goes as with a discard; a transcript waiting for
// review is filed; a delivery skips what is left of its refine pass and files the text it has without
// inserting it. A transcription in progress goes on: its transcript is filed when it comes.
Fx reduceQuit(State& state) {
  // Raised first and never lowered here, so a startRecording or transcriptionResult handled after
  // this one already sees it.
  state.isQuitting.withLock([](bool& quitting) { quitting = true; });
  auto effect = Fx::merge(Fx::cancel(F::CancelID::delivery), Fx::cancel(F::CancelID::previewDismiss));
  if (state.isRecording) effect = Fx::merge(std::move(effect), reduceDiscard(state));
  // Taking the review out also keeps a late paste or copy from delivering a transcript that is
  // being filed.
  if (auto review = takeReview(state))
    effect = Fx::merge(std::move(effect),
                       Fxs::fileOnQuit(std::move(*review), state.transcriptionHistory, state.kivSettings));
  return effect;
}

}  // namespace

Effect<F::Action> TranscriptionFeature::reduce(State& state, const Action& action) {
  return std::visit(
      [&](const auto& a) -> Fx {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, task>) {
          // The hotkey monitor is started only here, so task has to be sent before a hotkey can
          // begin a dictation.
          return Fx::merge(Fxs::metering(), Fxs::hotKeyMonitor(), Fxs::warmUp());
        } else if constexpr (std::is_same_v<A, audioLevelUpdated>) {
          state.meter = a.meter;
          return Fx::none();
        } else if constexpr (std::is_same_v<A, hotKeyPressed>) {
          if (state.isQuitting.get()) return Fx::none();
          // A new dictation stops the transcription of the last one first.
          if (state.isTranscribing) return Fx::merge(Fx::send(cancel{}), Fx::send(startRecording{}));
          return Fx::send(startRecording{});
        } else if constexpr (std::is_same_v<A, hotKeyReleased>) {
          // After a refused start, a cancel or a discard, the key is still held while isRecording
          // is already false; its release must not stop anything.
          if (state.isRecording) return Fx::send(stopRecording{});
          return Fx::none();
        } else if constexpr (std::is_same_v<A, startRecording>) {
          return reduceStartRecording(state);
        } else if constexpr (std::is_same_v<A, stopRecording>) {
          return reduceStopRecording(state);
        } else if constexpr (std::is_same_v<A, cancel>) {
          return reduceCancel(state);
        } else if constexpr (std::is_same_v<A, discard>) {
          return reduceDiscard(state);
        } else if constexpr (std::is_same_v<A, transcriptionResult>) {
          return reduceResult(state, a);
        } else if constexpr (std::is_same_v<A, transcriptionError>) {
          return reduceError(state, a);
        } else if constexpr (std::is_same_v<A, refineFinished>) {
          state.isRefining = false;
          return Fx::none();
        } else if constexpr (std::is_same_v<A, previewUpdated>) {
          state.previewText = a.text;
          return Fx::none();
        } else if constexpr (std::is_same_v<A, transcriptDelivered>) {
          // The delivered text stays visible until the timer sends dismissPreview, 1200 ms later.
          return Fxs::previewDismiss();
        } else if constexpr (std::is_same_v<A, dismissPreview>) {
          // The timer may fire late: by then the preview can belong to a new recording or to a
          // review, whose text must stay.
          if (!state.isRecording && !state.pendingReview) state.previewText.clear();
          return Fx::none();
        } else if constexpr (std::is_same_v<A, enterReview>) {
          state.pendingReview = a.review;
          // Set here whatever the panel setting was, since the text under review may differ from
          // what the preview last showed, for example after a refine pass.
          state.previewText = a.review.text;
          setReviewing(state, true);
          return Fx::none();
        } else if constexpr (std::is_same_v<A, reviewPaste>) {
          auto review = takeReview(state);
          if (!review) return Fx::none();
          return Fxs::reviewPaste(std::move(*review), state.transcriptionHistory, state.kivSettings);
        } else if constexpr (std::is_same_v<A, reviewCopy>) {
          auto review = takeReview(state);
          if (!review) return Fx::none();
          return Fxs::reviewCopy(std::move(*review), state.transcriptionHistory, state.kivSettings);
        } else if constexpr (std::is_same_v<A, reviewCancel>) {
          if (!state.pendingReview) return Fx::none();
          // Copied before the reset, which destroys the review and its path.
          auto recording = state.pendingReview->audioURL;
          state.pendingReview.reset();
          state.previewText.clear();
          setReviewing(state, false);
          return Fxs::reviewCancel(std::move(recording));
        } else if constexpr (std::is_same_v<A, historyNotSaved>) {
          // The message is kept twice because the two end differently: the notice goes after 4000
          // ms, the error stays until the next transcription starts or another failure replaces
          // it. The dictation's flags are not touched, as the text is delivered all the same.
          state.error = a.message;
          state.notice = a.message;
          return Fxs::noticeDismiss();
        } else if constexpr (std::is_same_v<A, dismissNotice>) {
          state.notice.reset();
          return Fx::none();
        } else if constexpr (std::is_same_v<A, quit>) {
          return reduceQuit(state);
        } else {
          // Makes an action added to the variant without a branch above fail to compile instead of
          // being ignored silently.
          static_assert(std::is_same_v<A, modelMissing>);
          return Fx::none();
        }
      },
      action);
}

// Written by hand to leave out the shared handles and the gate, so a new field of the feature's
// own must be added here, or changes to it compare as equal.
bool TranscriptionFeature::State::operator==(const State& other) const {
  return isRecording == other.isRecording && isTranscribing == other.isTranscribing &&
         isPrewarming == other.isPrewarming && isRefining == other.isRefining && error == other.error &&
         notice == other.notice &&
         recordingStartTime == other.recordingStartTime && meter == other.meter &&
         sourceAppBundleID == other.sourceAppBundleID && sourceAppName == other.sourceAppName &&
         sourceAppPID == other.sourceAppPID && previewText == other.previewText &&
         pendingReview == other.pendingReview;
}

namespace {
// Strings are quoted so that an absent value, nil, can be told from the text "nil".
template <class T>
std::string show(const std::optional<T>& value) {
  if (!value) return "nil";
  // Only the branch for T is compiled, which is needed because std::to_string does not accept a
  // string.
  if constexpr (std::is_same_v<T, std::string>) return "\"" + *value + "\"";
  else return std::to_string(*value);
}
}  // namespace

// GoogleTest finds PrintTo through the argument's namespace, so both overloads must stay outside
// the unnamed ones. The path needs no quotes here, since its stream operator adds them.
void PrintTo(const TranscriptionFeature::PendingReview& r, std::ostream* os) {
  *os << "{text \"" << r.text << "\", duration " << r.duration << ", app " << show(r.sourceAppBundleID) << " "
      << show(r.sourceAppName) << " pid " << show(r.sourceAppPID) << ", audio " << r.audioURL << "}";
}

// Prints the fields that operator== compares, so a failed comparison can be read from the output.
// The start is shown in whole seconds: two states whose starts differ by a few milliseconds can
// print alike and still be unequal.
void PrintTo(const TranscriptionFeature::State& s, std::ostream* os) {
  *os << "{recording " << s.isRecording << ", transcribing " << s.isTranscribing << ", prewarming " << s.isPrewarming
      << ", refining " << s.isRefining << ", error " << show(s.error) << ", notice " << show(s.notice) << ", start "
      << (s.recordingStartTime ? iso8601(*s.recordingStartTime) : std::string("nil")) << ", meter "
      << s.meter.averagePower << "/" << s.meter.peakPower << ", app " << show(s.sourceAppBundleID) << " "
      << show(s.sourceAppName) << " pid " << show(s.sourceAppPID) << ", preview \"" << s.previewText
      << "\", review ";
  if (s.pendingReview) PrintTo(*s.pendingReview, os);
  else *os << "nil";
  *os << "}";
}
