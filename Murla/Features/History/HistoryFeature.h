#pragma once
// The History tab's feature: replays the recording of a kept transcript, copies a transcript's text, and
// deletes one transcript or all of them together with their recordings.
//
// The list is the shared history (historyFileKey), which the dictation writes too: the feature never keeps
// a copy of it and changes it only under its lock. One recording plays at a time:
//
//   playTranscript(id)     plays that transcript's recording; pressed on the playing row it stops instead;
//                          another row's playback stops first
//   playbackFinished(tag)  the recording was heard to the end, or could not be played (logged); clears the
//                          playback only when the tag is the current playback's, so a stopped or replaced
//                          playback never clears a newer one
//   deleteTranscript(id)   stops that transcript's playback, removes it, then deletes its recording
//   deleteAllTranscripts   asks no question of its own: goes on to confirmDeleteAll at once
//   confirmDeleteAll       stops any playback, empties the list, then deletes every recording newest first,
//                          going on past one that cannot be deleted
//   copyToClipboard(text)  puts the text on the clipboard
//   navigateToSettings     answered by the root feature (it opens the General tab)
//
// Playback runs in an effect (AudioPlayerClient.play, off the main thread) cancelled under
// CancelID::playback when the playback stops.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "MurlaCore/History/TranscriptionHistory.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Shared/Uuid.h"
#include "MurlaCore/Store/Effect.h"

struct HistoryFeature {
  struct State {
    Shared<TranscriptionHistory> transcriptionHistory{historyFileKey()};
    std::optional<Uuid> playingTranscriptID;  // set exactly while a playback started here runs
    std::uint64_t playbackTag = 0;            // of the latest playback; each start takes the next number

    // The feature's own fields; the shared history is the same for every copy.
    bool operator==(const State& other) const {
      return playingTranscriptID == other.playingTranscriptID && playbackTag == other.playbackTag;
    }
  };

  struct playTranscript { Uuid id; bool operator==(const playTranscript&) const = default; };
  struct copyToClipboard { std::string text; bool operator==(const copyToClipboard&) const = default; };
  struct deleteTranscript { Uuid id; bool operator==(const deleteTranscript&) const = default; };
  struct stopPlayback { bool operator==(const stopPlayback&) const = default; };
  struct deleteAllTranscripts { bool operator==(const deleteAllTranscripts&) const = default; };
  struct confirmDeleteAll { bool operator==(const confirmDeleteAll&) const = default; };
  struct playbackFinished { std::uint64_t tag; bool operator==(const playbackFinished&) const = default; };
  struct navigateToSettings { bool operator==(const navigateToSettings&) const = default; };

  using Action = std::variant<playTranscript, copyToClipboard, deleteTranscript, stopPlayback, deleteAllTranscripts,
                              confirmDeleteAll, playbackFinished, navigateToSettings>;

  enum class CancelID { playback };

  static Effect<Action> reduce(State& state, const Action& action);
};

// For test failure messages.
void PrintTo(const HistoryFeature::State& state, std::ostream* os);
