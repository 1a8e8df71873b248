#pragma once
// The kept transcripts, newest first (index 0), stored as {"history": [transcript, …]} in
// "transcription_history.json" in the application's folder. The whole file decodes as one value: one bad
// entry fails it (and the file binding then keeps the file aside rather than lose it).
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "MurlaCore/History/Transcript.h"
#include "MurlaCore/Shared/Shared.h"

struct TranscriptionHistory {
  std::vector<Transcript> history;

  // Puts transcript first, then, while maxEntries is set and at least 1, drops the oldest entries beyond
  // it. Answers the dropped entries, oldest last; their recordings are the caller's to delete.
  std::vector<Transcript> insertNewest(Transcript transcript, std::optional<std::int64_t> maxEntries);

  JSON toJSON() const;
  static std::expected<TranscriptionHistory, DecodingError> fromJSON(const JSON& json);

  bool operator==(const TranscriptionHistory&) const = default;
};

inline constexpr std::string_view historyFileName = "transcription_history.json";

// The shared history bound to its file. The file's location (with the one-time copy from the documents
// folder) is worked out at each call; every call refers to the one shared value "transcriptionHistory",
// loaded on first use (empty without a file) and written back atomically, off the changing thread, after
// changes (Storage/JSONFileBinding.h).
SharedKey<TranscriptionHistory> historyFileKey();
