/*
 * Turns each action into an immediate change of the state and an effect that does the playing,
 * copying or file deletion. A playback is known by its tag: a start takes the next number, the
 * effect carries it, and playbackFinished brings it back to be compared. Both deletions take the
 * transcripts out of the shared list under its lock and hand their copies to the deletion effect,
 * which still needs the audio paths once the entries are gone.
 */
#include "Murla/Features/History/HistoryFeature.h"

#include <algorithm>
#include <vector>

#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClient.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptAudioDeletion.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

using F = HistoryFeature;
using FEffect = Effect<F::Action>;

// Clears the playback fields; the running playback effect is cancelled, so it sends nothing more.
FEffect endPlayback(F::State& state) {
  // The tag stays as it is: a finish still on its way could at most clear an identifier that is
  // already empty.
  state.playingTranscriptID.reset();
  return FEffect::cancel(F::CancelID::playback);
}

FEffect playbackEffect(std::filesystem::path file, std::uint64_t tag) {
  return FEffect::run([file = std::move(file), tag](EffectContext<F::Action>& context) {
                       const auto& player = context.dependencies().get<AudioPlayerClient>();
                       auto played = player.play(file, context.stopToken());
                       if (!played) MurlaLog::history().error("Failed to play audio: %s", played.error().description);
                       // A playback that was stopped sends nothing, because whoever stopped it has
                       // already changed the state. The error test comes first since *played may
                       // be read only when there is a value.
                       if (!played || *played == AudioPlayerClient::End::finished)
                         context.send(F::playbackFinished{tag});
                     })
      .cancellable(F::CancelID::playback, true);
}

// Returns a copy, so the caller can still use the transcript after its entry has been erased.
std::optional<Transcript> find(const TranscriptionHistory& history, const Uuid& id) {
  auto it = std::find_if(history.history.begin(), history.history.end(), [&](const Transcript& t) { return t.id == id; });
  if (it == history.history.end()) return std::nullopt;
  return *it;
}

}  // namespace

Effect<HistoryFeature::Action> HistoryFeature::reduce(State& state, const Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, playTranscript>) {
          // Compared before endPlayback() empties the field; an empty field equals no identifier.
          if (state.playingTranscriptID == a.id) return endPlayback(state);
          auto stopped = endPlayback(state);
          auto transcript = find(state.transcriptionHistory.get(), a.id);
          // An unknown identifier still ends the playback that was running.
          if (!transcript) return stopped;
          state.playingTranscriptID = a.id;
          state.playbackTag += 1;
          return FEffect::merge(std::move(stopped), playbackEffect(transcript->audioPath, state.playbackTag));
        } else if constexpr (std::is_same_v<A, playbackFinished>) {
          // With tag 3 current, a late finish of playback 2 changes nothing.
          if (a.tag == state.playbackTag) state.playingTranscriptID.reset();
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, stopPlayback>) {
          return endPlayback(state);
        } else if constexpr (std::is_same_v<A, copyToClipboard>) {
          return FEffect::run([text = a.text](EffectContext<Action>& context) {
            context.dependencies().get<PasteboardClient>().copy(text);
          });
        } else if constexpr (std::is_same_v<A, deleteTranscript>) {
          auto transcript = find(state.transcriptionHistory.get(), a.id);
          if (!transcript) return FEffect::none();
          auto stopped = state.playingTranscriptID == a.id ? endPlayback(state) : FEffect::none();
          state.transcriptionHistory.withLock([&](TranscriptionHistory& history) {
            std::erase_if(history.history, [&](const Transcript& t) { return t.id == a.id; });
          });
          return FEffect::merge(std::move(stopped), deleteTranscriptAudioFiles<Action>({*transcript}));
        } else if constexpr (std::is_same_v<A, deleteAllTranscripts>) {
          return FEffect::send(confirmDeleteAll{});
        } else if constexpr (std::is_same_v<A, confirmDeleteAll>) {
          auto stopped = endPlayback(state);
          // Taking the list and emptying it under one lock means an entry added from another
          // thread is either taken here or stays in the list, but is not lost between the two.
          auto taken = state.transcriptionHistory.withLock(
              [](TranscriptionHistory& history) { return std::exchange(history.history, {}); });
          return FEffect::merge(std::move(stopped), deleteTranscriptAudioFiles<Action>(std::move(taken)));
        } else {
          // An action added to the variant without a branch of its own fails to compile here.
          static_assert(std::is_same_v<A, navigateToSettings>);
          return FEffect::none();
        }
      },
      action);
}

void PrintTo(const HistoryFeature::State& state, std::ostream* os) {
  *os << "{playing: " << (state.playingTranscriptID ? state.playingTranscriptID->uuidString() : "none")
      << ", tag: " << state.playbackTag << "}";
}
