#pragma once
// The dictation feature: one dictation from the hotkey to the inserted text.
//
//   hotkey held ─ startRecording ─ (live preview) ─ hotkey released ─ stopRecording ─ transcribe
//     ─ transcriptionResult: force-quit command? word rules ─ refine ─ review or file + insert
//
// The reducer never calls a service that does work: it changes the state and returns effects
// (TranscriptionEffects.h), which call the recording, sound, sleep, persistence, insertion, transcription
// and refinement clients off the main thread and send actions back. It does ask the desktop two quick
// questions when a recording starts: whether the microphone can be used and which application has the
// front.
//
// The settings, the history and the flags are shared values: the state holds handles to them, and its
// equality compares only its own fields.
//
// The application's end (quit) lets a dictation whose recording has ended finish without its refine
// pass: the raw transcript is filed with its recording and nothing is inserted; one stopped before it is
// transcribed keeps its recording in the history's folder. No dictation starts any more.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Features/Transcription/RecordingStartGate.h"
#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/SharedFlags.h"
#include "MurlaCore/SharedState/ModelBootstrapState.h"
#include "MurlaCore/Store/Clock.h"
#include "MurlaCore/Store/Effect.h"

struct TranscriptionFeature {
  // A transcript waiting in the review banner for Paste, Copy or Cancel, with the recording it came from.
  struct PendingReview {
    std::string text;  // after the word rules and refine
    double duration = 0;  // seconds, for the history entry
    std::optional<std::string> sourceAppBundleID;
    std::optional<std::string> sourceAppName;
    std::optional<std::int32_t> sourceAppPID;
    std::filesystem::path audioURL;  // the temporary recording
    bool operator==(const PendingReview&) const = default;
  };

  struct State {
    bool isRecording = false;
    bool isTranscribing = false;
    bool isPrewarming = false;  // raised with isTranscribing; lowered by the result, an error, cancel, discard
    bool isRefining = false;
    std::optional<std::string> error;  // the last failure, for the user
    std::optional<std::string> notice;  // shown in the indicator for a few seconds when nothing else is
    std::optional<Clock::Date> recordingStartTime;  // of the current or last recording; never cleared
    Meter meter;
    std::optional<std::string> sourceAppBundleID;  // the front application when the recording started
    std::optional<std::string> sourceAppName;
    std::optional<std::int32_t> sourceAppPID;
    std::string previewText;  // live partial text, the final text, or the text under review
    std::optional<PendingReview> pendingReview;

    Shared<MurlaSettings> kivSettings{settingsFileKey()};  // only read here
    Shared<bool> isRemappingScratchpadFocused{SharedFlags::isRemappingScratchpadFocused()};
    Shared<bool> isReviewingTranscript{SharedFlags::isReviewingTranscript()};
    Shared<bool> isQuitting{SharedFlags::isQuitting()};  // raised by quit, never lowered
    Shared<ModelBootstrapState> modelBootstrapState{modelBootstrapStateKey()};
    Shared<TranscriptionHistory> transcriptionHistory{historyFileKey()};  // changed only by the delivery effects
    // The current recording's start, which the effects that end it wait for; made at each start.
    std::shared_ptr<RecordingStartGate> recordingStart = RecordingStartGate::over();

    // The feature's own fields; the shared values and the start gate are the same for every copy.
    bool operator==(const State& other) const;
  };

  // Actions, each a case of Action.
  struct task { bool operator==(const task&) const = default; };
  struct audioLevelUpdated { Meter meter; bool operator==(const audioLevelUpdated&) const = default; };
  struct hotKeyPressed { bool operator==(const hotKeyPressed&) const = default; };
  struct hotKeyReleased { bool operator==(const hotKeyReleased&) const = default; };
  struct startRecording { bool operator==(const startRecording&) const = default; };
  struct stopRecording { bool operator==(const stopRecording&) const = default; };
  struct cancel { bool operator==(const cancel&) const = default; };
  struct discard { bool operator==(const discard&) const = default; };
  struct transcriptionResult {
    std::string text;
    std::filesystem::path audioURL;
    bool operator==(const transcriptionResult&) const = default;
  };
  // A failure for the user. With a file, the reducer deletes it (a failed transcription); without one the
  // recording is left to the effect that sent it.
  struct transcriptionError {
    std::string message;
    std::optional<std::filesystem::path> audioURL;
    bool operator==(const transcriptionError&) const = default;
  };
  struct refineFinished { bool operator==(const refineFinished&) const = default; };
  struct previewUpdated { std::string text; bool operator==(const previewUpdated&) const = default; };
  struct transcriptDelivered { bool operator==(const transcriptDelivered&) const = default; };
  struct dismissPreview { bool operator==(const dismissPreview&) const = default; };
  struct enterReview { PendingReview review; bool operator==(const enterReview&) const = default; };
  struct reviewPaste { bool operator==(const reviewPaste&) const = default; };
  struct reviewCopy { bool operator==(const reviewCopy&) const = default; };
  struct reviewCancel { bool operator==(const reviewCancel&) const = default; };
  struct modelMissing { bool operator==(const modelMissing&) const = default; };
  // A transcript was delivered, but its recording could not be filed (and is kept for the next filing).
  struct historyNotSaved { std::string message; bool operator==(const historyNotSaved&) const = default; };
  struct dismissNotice { bool operator==(const dismissNotice&) const = default; };
  // The application is ending (sent by the application shell before it stops the effects).
  struct quit { bool operator==(const quit&) const = default; };

  using Action = std::variant<task, audioLevelUpdated, hotKeyPressed, hotKeyReleased, startRecording, stopRecording,
                              cancel, discard, transcriptionResult, transcriptionError, refineFinished,
                              previewUpdated, transcriptDelivered, dismissPreview, enterReview, reviewPaste,
                              reviewCopy, reviewCancel, modelMissing, historyNotSaved, dismissNotice, quit>;

  // The identifiers of the long-running effects. `transcription` is the transcription of a finished
  // recording; the delivery of a transcript runs under `delivery`, which only quit cancels, so no later
  // dictation's cancel reaches it.
  enum class CancelID { metering, recordingCleanup, transcription, previewDismiss, livePreview, noticeDismiss, delivery };

  static Effect<Action> reduce(State& state, const Action& action);
};

// For test failure messages.
void PrintTo(const TranscriptionFeature::State& state, std::ostream* os);
void PrintTo(const TranscriptionFeature::PendingReview& review, std::ostream* os);
