#pragma once
// The effects of the dictation feature. The reducer picks them and fixes what they are given; each body
// runs on a thread of its own, reaches its clients through the store's dependencies and the state only
// through the actions it sends. None of them fails: a failure that matters comes back as
// transcriptionError, deletions of temporary recordings are best effort.
//
// A dictation cancelled while it records or is transcribed never inserts its text afterwards, and its
// temporary recording is deleted; stopped by the application's end after its recording ended, it keeps
// the recording in the history's folder instead (LeftoverRecordings::keep). Once its transcript exists,
// a dictation is no longer reached by a cancel (the next dictation's is meant for that one): refine,
// filing and insertion run to their end; stopped only when the application ends, the delivery still
// files the transcript with its recording (or keeps the recording when filing fails) and inserts nothing.
// A refine that fails without fallback keeps the recording and its text in the review banner, so the user
// can paste, copy or cancel. A recording that cannot be filed (a full disk) costs nothing: the text is
// inserted or copied all the same, the user is told that the history could not be saved, and the
// recording is kept with its transcript until the next filing files it first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Features/Transcription/RecordingStartGate.h"
#include "Murla/Features/Transcription/TranscriptionFeature.h"

namespace TranscriptionEffects {
using Action = TranscriptionFeature::Action;
using Fx = Effect<Action>;

// The reason under which a recording keeps the display awake.
inline constexpr const char* sleepPreventionReason = "Murla Voice Recording";
// How long the final text stays in the preview after it was delivered.
inline constexpr std::chrono::milliseconds previewDismissDelay{1200};
// How long a notice stays in the indicator.
inline constexpr std::chrono::milliseconds noticeDismissDelay{4000};
// How often the live preview asks for partial text.
inline constexpr std::chrono::milliseconds flashPreviewInterval{350};
inline constexpr std::chrono::milliseconds partialPreviewInterval{900};

// Sends every audio level of the recording service as audioLevelUpdated, until cancelled.
Fx metering();
// Keeps the hotkey handler (HotKeyEventHandler.h) installed with the key-event monitor until cancelled.
Fx hotKeyMonitor();
// Prepares the recorder ahead of the first recording.
Fx warmUp();

// A refused start: the cancel sound, then our application comes to the front.
Fx microphoneDenied();
// A refused start for want of a model: the cancel sound (the root feature shows the model settings).
Fx modelNotReady();
// Ends the last dictation's recording when nothing else will (`previous`, deleting its file), then starts
// recording, keeps the display awake when asked and plays the start sound; then captures the focus target
// for a review paste. Nothing starts when the dictation already ended (see RecordingStartGate.h).
Fx startRecording(std::shared_ptr<RecordingStartGate> gate, std::shared_ptr<RecordingStartGate> previous,
                  bool preventSystemSleep);
// Partial text while recording: every 0.35 s for the streaming model, every 0.9 s otherwise.
Fx livePreview(std::string model, std::optional<std::string> language);
// The effects that end a recording first wait for its start (RecordingStartGate.h); the one that stops it
// deletes its file unless it is transcribed.
// Stops a recording that was too short and deletes it, silently.
Fx discardShortRecording(std::shared_ptr<RecordingStartGate> gate);
// Stops the recording, plays the stop sound, transcribes the file and sends the result or the error.
Fx transcribe(std::shared_ptr<RecordingStartGate> gate, std::string model, std::optional<std::string> language);
// Deletes an empty transcript's recording.
Fx deleteRecording(std::filesystem::path recording);
// The spoken force-quit command: deletes the recording and ends the application.
Fx forceQuit(std::filesystem::path recording);

// What the reducer hands to the delivery of one transcript.
struct Delivery {
  std::string text;  // after the word rules
  bool refine = false;
  std::optional<std::string> sourceAppName;
  std::optional<std::string> sourceAppBundleID;
  RefineSettings refineSettings;
  std::filesystem::path recording;
  bool showPreview = false;
  bool reviewBeforePaste = false;
  double duration = 0;
  std::optional<std::int32_t> sourceAppPID;
  Shared<TranscriptionHistory> history{historyFileKey()};
  Shared<MurlaSettings> settings{settingsFileKey()};
};
// Refines when asked, then enters review, or files (history on) or deletes (history off) the recording,
// inserts the text into the front application and plays the paste sound. A recording that cannot be filed
// is kept (see above) and historyNotSaved sent; the text is inserted all the same. Runs under
// CancelID::delivery.
Fx refineAndDeliver(Delivery delivery);
// A transcript at the application's end: filed (history on) or its recording deleted (history off), never
// inserted; the recording is kept when filing fails.
Fx fileOnQuit(TranscriptionFeature::PendingReview review, Shared<TranscriptionHistory> history,
              Shared<MurlaSettings> settings);

// The ways out of a review: paste into the target captured at the start of the recording, copy, cancel.
Fx reviewPaste(TranscriptionFeature::PendingReview review, Shared<TranscriptionHistory> history,
               Shared<MurlaSettings> settings);
Fx reviewCopy(TranscriptionFeature::PendingReview review, Shared<TranscriptionHistory> history,
              Shared<MurlaSettings> settings);
Fx reviewCancel(std::filesystem::path recording);
// A review that a new recording replaced is filed (history on) or deleted, nothing inserted.
Fx fileOvertakenReview(TranscriptionFeature::PendingReview review, Shared<TranscriptionHistory> history,
                       Shared<MurlaSettings> settings);

// Abandoning a recording: sleep allowed again, recorder stopped, file deleted; with the cancel sound for
// a cancel, unless a newer recording cancelled this clean-up meanwhile.
Fx cancelRecording(std::shared_ptr<RecordingStartGate> gate);
Fx discardRecording(std::shared_ptr<RecordingStartGate> gate);

// Sends dismissPreview after previewDismissDelay.
Fx previewDismiss();
// Sends dismissNotice after noticeDismissDelay.
Fx noticeDismiss();
}  // namespace TranscriptionEffects
