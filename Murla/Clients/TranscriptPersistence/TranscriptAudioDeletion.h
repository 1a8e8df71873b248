#pragma once
// Deleting the recordings of transcripts that left the history (deleted rows, a cleared history, history
// saving turned off). One effect removes them one after another in list order; a failed deletion is
// dropped (the service logs it) and the next one goes on; nothing is sent back.
#include <utility>
#include <vector>

#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "MurlaCore/History/Transcript.h"
#include "MurlaCore/Store/Effect.h"

template <class Action>
Effect<Action> deleteTranscriptAudioFiles(std::vector<Transcript> transcripts) {
  if (transcripts.empty()) return Effect<Action>::none();
  return Effect<Action>::run([transcripts = std::move(transcripts)](EffectContext<Action>& context) {
    const auto& persistence = context.dependencies().template get<TranscriptPersistenceClient>();
    for (const auto& transcript : transcripts) (void)persistence.deleteAudio(transcript);
  });
}
