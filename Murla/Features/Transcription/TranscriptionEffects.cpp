#include "Murla/Features/Transcription/TranscriptionEffects.h"

#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"
#include "Murla/Clients/KeyEventMonitor/SwallowableKeys.h"
#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/Sleep/SleepManagementClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Features/Transcription/HotKeyEventHandler.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/LeftoverRecordings.h"

namespace TranscriptionEffects {
namespace {
using F = TranscriptionFeature;
using Context = EffectContext<Action>;

template <class Client>
const Client& client(const Context& ctx) {
  return ctx.dependencies().get<Client>();
}

// Best effort: a recording that is already gone, or cannot be removed, changes nothing for the user.
void removeRecording(const std::filesystem::path& recording) {
  if (recording.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(recording, ignored);
}

// A dictation stopped after its recording ended: the application's end keeps the recording where the
// user finds it; a cancel leaves none behind.
void dropStoppedRecording(const std::filesystem::path& recording) {
  if (Shared<bool>(SharedFlags::isQuitting()).get()) (void)LeftoverRecordings::keep(recording);
  else removeRecording(recording);
}

void play(const Context& ctx, SoundEffect sound) { client<SoundEffectsClient>(ctx).play(sound); }

// A paste that was not posted (keys still held, no way to post keys) leaves the text on the clipboard.
constexpr const char* pasteFailedMessage = "The transcript could not be pasted; it is on the clipboard.";

F::PendingReview reviewOf(const Delivery& delivery, std::string text) {
  return {std::move(text), delivery.duration, delivery.sourceAppBundleID, delivery.sourceAppName,
          delivery.sourceAppPID, delivery.recording};
}

// Files the review's recording in the history (or deletes it when the history is off), after the
// recordings that could not be filed before. A recording that cannot be filed now (a full disk) is kept
// for the next filing and the user is told; the text is theirs all the same. Answers false only when the
// recording could be neither filed nor kept, and so still lies where it was recorded.
bool fileTranscript(const Context& ctx, const F::PendingReview& review, Shared<TranscriptionHistory>& history,
                    Shared<MurlaSettings>& settings) {
  if (!settings.read([](const MurlaSettings& s) { return s.saveTranscriptionHistory; })) {
    removeRecording(review.audioURL);
    return true;
  }
  const auto& persistence = client<TranscriptPersistenceClient>(ctx);
  const auto insert = [&](const Transcript& transcript) {
    const auto dropped = history.withLock([&](TranscriptionHistory& h) {
      const auto maxEntries = settings.read([](const MurlaSettings& s) { return s.maxHistoryEntries; });
      return h.insertNewest(transcript, maxEntries);
    });
    for (const auto& entry : dropped) (void)persistence.deleteAudio(entry);
  };
  for (const auto& earlier : persistence.fileKept()) insert(earlier);
  auto saved = persistence.save(review.text, review.audioURL, review.duration, review.sourceAppBundleID,
                                review.sourceAppName);
  if (saved) {
    insert(*saved);
    return true;
  }
  const auto& log = MurlaLog::transcription();
  log.error("Filing the transcript failed: %{public}s", saved.error().message());
  const Transcript unfiled{Uuid::random(), client<Clock>(ctx).now(), review.text, review.audioURL, review.duration,
                           review.sourceAppBundleID, review.sourceAppName};
  const auto kept = persistence.keep(unfiled);
  if (!kept)
    log.error("Keeping the recording that could not be filed failed: %{public}s", kept.error().message());
  ctx.send(F::historyNotSaved{"The history could not be saved: " + saved.error().message()});
  return kept.has_value();
}

// The end of a delivery: into review, or filed and inserted. A delivery stopped on the way (the
// application ends) still files the transcript with its recording, and inserts nothing.
void deliverText(const Context& ctx, Delivery& delivery, std::string text) {
  auto review = reviewOf(delivery, std::move(text));
  if (delivery.reviewBeforePaste && !ctx.isCancelled()) {
    ctx.send(F::enterReview{std::move(review)});
    return;
  }
  if (!fileTranscript(ctx, review, delivery.history, delivery.settings) && ctx.isCancelled()) {
    // Stopped by the application's end: no later filing will take the recording.
    (void)LeftoverRecordings::keep(review.audioURL);
  }
  if (ctx.isCancelled()) return;
  if (!client<PasteboardClient>(ctx).paste(review.text)) {
    ctx.send(F::transcriptionError{pasteFailedMessage, std::nullopt});
    return;
  }
  play(ctx, SoundEffect::pasteTranscript);
  if (delivery.showPreview) ctx.send(F::transcriptDelivered{});
}

Fx reviewExit(F::PendingReview review, Shared<TranscriptionHistory> history, Shared<MurlaSettings> settings,
              bool paste) {
  return Fx::run([review = std::move(review), history = std::move(history), settings = std::move(settings),
                  paste](Context& ctx) mutable {
           fileTranscript(ctx, review, history, settings);
           if (!paste) {
             client<PasteboardClient>(ctx).copy(review.text);
           } else if (client<PasteboardClient>(ctx).pasteToCapturedTarget(review.text) ==
                      ReviewPasteResult::notPasted) {
             // No sound for a paste that never happened; the text waits on the clipboard.
             ctx.send(F::transcriptionError{pasteFailedMessage, std::nullopt});
             return;
           }
           play(ctx, SoundEffect::pasteTranscript);
         });
}

// Stops the recorder; answers the finished file, or nothing (logged) when there was none.
std::optional<std::filesystem::path> stopRecorder(const Context& ctx) {
  auto recording = client<RecordingClient>(ctx).stopRecording();
  if (recording) return std::move(*recording);
  MurlaLog::transcription().notice("Stopping the recorder gave no recording: %{public}s", recording.error().message);
  return std::nullopt;
}

// Waits for the dictation's start to be over; true when this effect is the one to stop its recording
// (then followed by stopClaimed), false when there is nothing for it to stop or it was cancelled meanwhile.
bool claimRecording(const Context& ctx, const std::shared_ptr<RecordingStartGate>& gate) {
  if (!gate) return false;
  const bool claimed = gate->claimStop(ctx.stopToken());
  if (!claimed && !ctx.isCancelled()) MurlaLog::transcription().notice("The dictation ended with no recording of its own to stop");
  return claimed;
}

// Stops a recording this effect claimed: sleep allowed again, recorder stopped. What the stop answers is
// that recording's file: no newer recording starts before this stop is over.
std::optional<std::filesystem::path> stopClaimed(const Context& ctx, const std::shared_ptr<RecordingStartGate>& gate) {
  client<SleepManagementClient>(ctx).allowSleep();
  auto recording = stopRecorder(ctx);
  gate->finishStop();
  return recording;
}

// The recording of an abandoned dictation is never kept, even when a newer dictation cancelled this
// clean-up on the way; only the sound is left out then.
Fx abandonRecording(std::shared_ptr<RecordingStartGate> gate, bool withSound) {
  return Fx::run([gate = std::move(gate), withSound](Context& ctx) {
           if (claimRecording(ctx, gate)) {
             if (const auto recording = stopClaimed(ctx, gate)) removeRecording(*recording);
           }
           if (withSound && !ctx.isCancelled()) play(ctx, SoundEffect::cancel);
         })
      .cancellable(F::CancelID::recordingCleanup, true);
}
}  // namespace

Fx metering() {
  return Fx::run([](Context& ctx) {
           auto sender = ctx.sender();
           auto subscription = client<RecordingClient>(ctx).observeAudioLevel(
               [sender](const Meter& meter) { sender(F::audioLevelUpdated{meter}); });
           ctx.waitUntilCancelled();
         })
      .cancellable(F::CancelID::metering, true);
}

Fx hotKeyMonitor() {
  return Fx::run([](Context& ctx) {
    auto handler = std::make_shared<HotKeyEventHandler>(ctx.sender(), ctx.dependencies().get<Clock>());
    auto settings = Shared<MurlaSettings>(settingsFileKey());
    auto reviewing = Shared<bool>(SharedFlags::isReviewingTranscript());
    // The hotkey, and Escape or Return while a gesture or a review means to take them.
    auto updater = std::make_shared<SwallowableKeys>([handler, settings, reviewing] {
      return HotKeyEventHandler::swallowableKeys(settings.read([](const MurlaSettings& s) { return s.hotkey; }),
                                                 handler->isGestureActive(), reviewing.get());
    });
    handler->setOnGestureChange([weak = std::weak_ptr(updater)] {  // the updater owns the handler
      if (auto strong = weak.lock()) strong->update();
    });
    auto token = client<KeyEventMonitorClient>(ctx).handleInputEvent(
        [handler](const InputEvent& event) { return (*handler)(event); });
    updater->setToken(token);
    auto onReviewing = reviewing.observe([updater](bool) { updater->update(); });
    auto onSettings = settings.observe([updater](const MurlaSettings&) { updater->update(); });
    ctx.waitUntilCancelled();
    token.cancelHandler();
  });
}

Fx warmUp() {
  return Fx::run([](Context& ctx) { client<RecordingClient>(ctx).warmUpRecorder(); });
}

Fx microphoneDenied() {
  return Fx::run([](Context& ctx) {
    play(ctx, SoundEffect::cancel);
    client<Workspace>(ctx).activateApplication();
  });
}

Fx modelNotReady() {
  return Fx::run([](Context& ctx) { play(ctx, SoundEffect::cancel); });
}

Fx startRecording(std::shared_ptr<RecordingStartGate> gate, std::shared_ptr<RecordingStartGate> previous,
                  bool preventSystemSleep) {
  return Fx::run([gate = std::move(gate), previous = std::move(previous), preventSystemSleep](Context& ctx) {
    // The last dictation's recording may still run with nothing left to end it (its clean-up was
    // overtaken by this start): it ends here and its file goes, before this recording replaces it.
    if (previous && previous->takeOver(ctx.stopToken())) {
      if (const auto recording = stopClaimed(ctx, previous)) removeRecording(*recording);
    }
    // The dictation already ended (a key tapped faster than the effect started): nothing to record.
    if (!gate->beginStart()) return;
    // Capture first: the user speaks as soon as the key is down. Whatever ends the dictation waits for
    // this much, so that it stops this recording and lets the display sleep after it was kept awake.
    auto started = client<RecordingClient>(ctx).startRecording();
    if (started && preventSystemSleep) client<SleepManagementClient>(ctx).preventSleep(sleepPreventionReason);
    if (started) play(ctx, SoundEffect::startRecording);
    gate->finishStart();
    if (started) {
      // Beside the recording; a review paste, the only user of the target, comes after the stop.
      client<PasteboardClient>(ctx).captureFocusTarget();
      return;
    }
    // Nothing records: end the dictation (which also lets the display sleep again) and say why.
    MurlaLog::transcription().error("Recording could not start: %{public}s", started.error().message);
    ctx.send(F::cancel{});
    ctx.send(F::transcriptionError{started.error().code == RecordingError::Code::microphoneNotAuthorized
                                       ? "Recording from the microphone is not allowed."
                                       : "No microphone is available to record from.",
                                   std::nullopt});
  });
}

Fx livePreview(std::string model, std::optional<std::string> language) {
  return Fx::run([model = std::move(model), language = std::move(language)](Context& ctx) {
           const bool flash = model == TranscriptionModels::parakeetFlash;
           const auto& transcription = client<TranscriptionClient>(ctx);
           const auto& recording = client<RecordingClient>(ctx);
           if (flash) transcription.flashSessionStart();
           while (!ctx.isCancelled()) {
             ctx.sleep(flash ? flashPreviewInterval : partialPreviewInterval);
             if (ctx.isCancelled()) return;
             auto samples = recording.liveSamples();
             if (!samples || samples->empty()) continue;
             auto text = flash ? transcription.flashSessionFeed(*samples)
                               : transcription.transcribePartial(*samples, model, language, ctx.stopToken());
             if (text && !text->empty()) ctx.send(F::previewUpdated{std::move(*text)});
           }
         })
      .cancellable(F::CancelID::livePreview, true);
}

Fx discardShortRecording(std::shared_ptr<RecordingStartGate> gate) {
  return Fx::run([gate = std::move(gate)](Context& ctx) {
           if (!claimRecording(ctx, gate)) return;
           if (const auto recording = stopClaimed(ctx, gate)) removeRecording(*recording);
         })
      .cancellable(F::CancelID::recordingCleanup, true);
}

Fx transcribe(std::shared_ptr<RecordingStartGate> gate, std::string model, std::optional<std::string> language) {
  return Fx::run([gate = std::move(gate), model = std::move(model), language = std::move(language)](Context& ctx) {
           if (!claimRecording(ctx, gate)) {
             if (!ctx.isCancelled()) ctx.send(F::transcriptionError{"Nothing was recorded.", std::nullopt});
             return;
           }
           const auto stopped = stopClaimed(ctx, gate);
           // A dictation cancelled here leaves no recording behind; one stopped by the application's end
           // keeps it.
           if (ctx.isCancelled()) {
             if (stopped) dropStoppedRecording(*stopped);
             return;
           }
           if (!stopped) {
             ctx.send(F::transcriptionError{"The recording could not be finished.", std::nullopt});
             return;
           }
           const auto& recording = *stopped;
           play(ctx, SoundEffect::stopRecording);
           auto text = client<TranscriptionClient>(ctx).transcribe(recording, model,
                                                                   DecodingOptions::forDictation(language),
                                                                   [](const TranscriptionProgress&) {}, ctx.stopToken());
           const auto& log = MurlaLog::transcription();
           if (text) log.notice("Transcribed audio from %s to text length %ld", recording.filename().string(),
                                static_cast<long>(text->size()));
           else log.error("Transcription failed: %{public}s", text.error().message);
           if (ctx.isCancelled()) {
             dropStoppedRecording(recording);
             return;
           }
           if (text) ctx.send(F::transcriptionResult{std::move(*text), recording});
           else ctx.send(F::transcriptionError{text.error().message, recording});
         })
      .cancellable(F::CancelID::transcription);
}

Fx deleteRecording(std::filesystem::path recording) {
  return Fx::run([recording = std::move(recording)](Context&) { removeRecording(recording); });
}

Fx forceQuit(std::filesystem::path recording) {
  return Fx::run([recording = std::move(recording)](Context& ctx) {
    removeRecording(recording);
    client<Workspace>(ctx).terminateApplication();
  });
}

Fx refineAndDeliver(Delivery delivery) {
  return Fx::run([delivery = std::move(delivery)](Context& ctx) mutable {
           if (!delivery.refine) {
             deliverText(ctx, delivery, delivery.text);
             return;
           }
           auto refined = client<LLMRefinementClient>(ctx).refine(delivery.text, delivery.sourceAppName,
                                                                  delivery.sourceAppBundleID,
                                                                  delivery.refineSettings, ctx.stopToken());
           // Stopped while refining: the unrefined transcript is filed.
           if (ctx.isCancelled() && !refined) {
             deliverText(ctx, delivery, delivery.text);
             return;
           }
           const auto& log = MurlaLog::transcription();
           if (refined) {
             log.info("Applied LLM refine pass");
             ctx.send(F::refineFinished{});
             if (delivery.showPreview && *refined != delivery.text) ctx.send(F::previewUpdated{*refined});
             deliverText(ctx, delivery, std::move(*refined));
             return;
           }
           log.error("Refine failed: %{public}s", refined.error().message());
           ctx.send(F::refineFinished{});
           if (delivery.refineSettings.fallbackOnError) {
             deliverText(ctx, delivery, delivery.text);
             return;
           }
           // Without the fallback the unrefined text waits in review with its recording: the user pastes,
           // copies or cancels it.
           ctx.send(F::transcriptionError{refined.error().message(), std::nullopt});
           ctx.send(F::enterReview{reviewOf(delivery, delivery.text)});
         })
      .cancellable(F::CancelID::delivery);
}

Fx fileOnQuit(F::PendingReview review, Shared<TranscriptionHistory> history, Shared<MurlaSettings> settings) {
  return Fx::run([review = std::move(review), history = std::move(history),
                  settings = std::move(settings)](Context& ctx) mutable {
    if (!fileTranscript(ctx, review, history, settings)) (void)LeftoverRecordings::keep(review.audioURL);
  });
}

Fx reviewPaste(F::PendingReview review, Shared<TranscriptionHistory> history, Shared<MurlaSettings> settings) {
  return reviewExit(std::move(review), std::move(history), std::move(settings), true);
}

Fx reviewCopy(F::PendingReview review, Shared<TranscriptionHistory> history, Shared<MurlaSettings> settings) {
  return reviewExit(std::move(review), std::move(history), std::move(settings), false);
}

Fx fileOvertakenReview(F::PendingReview review, Shared<TranscriptionHistory> history, Shared<MurlaSettings> settings) {
  return Fx::run([review = std::move(review), history = std::move(history), settings = std::move(settings)](
                     Context& ctx) mutable { fileTranscript(ctx, review, history, settings); });
}

Fx reviewCancel(std::filesystem::path recording) {
  return Fx::run([recording = std::move(recording)](Context& ctx) {
    removeRecording(recording);
    play(ctx, SoundEffect::cancel);
  });
}

Fx cancelRecording(std::shared_ptr<RecordingStartGate> gate) { return abandonRecording(std::move(gate), true); }
Fx discardRecording(std::shared_ptr<RecordingStartGate> gate) { return abandonRecording(std::move(gate), false); }

Fx previewDismiss() {
  return Fx::run([](Context& ctx) {
           if (ctx.sleep(previewDismissDelay)) ctx.send(F::dismissPreview{});
         })
      .cancellable(F::CancelID::previewDismiss, true);
}

Fx noticeDismiss() {
  return Fx::run([](Context& ctx) {
           if (ctx.sleep(noticeDismissDelay)) ctx.send(F::dismissNotice{});
         })
      .cancellable(F::CancelID::noticeDismiss, true);
}

}  // namespace TranscriptionEffects
