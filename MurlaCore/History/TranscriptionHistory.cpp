/*
 * Holds the list of transcripts, trims it from the old end and converts it as a whole to and from
 * JSON. The file key passes both conversions to the storage layer, with an empty history as the
 * starting value, so whatever fromJSON refuses here counts there as an undecodable file.
 */
#include "MurlaCore/History/TranscriptionHistory.h"

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Storage/JSONFileBinding.h"
#include "MurlaCore/Storage/StorageLocations.h"

std::vector<Transcript> TranscriptionHistory::insertNewest(Transcript transcript, std::optional<std::int64_t> maxEntries) {
  history.insert(history.begin(), std::move(transcript));
  std::vector<Transcript> dropped;
  // Zero and negative maxima mean no limit, like none at all; the loop below would otherwise drop
  // even the entry just inserted.
  if (!maxEntries || *maxEntries < 1) return dropped;
  while (static_cast<std::int64_t>(history.size()) > *maxEntries) {
    // With new, b, c, d and a maximum of 2, d leaves first and then c, so dropped starts with the
    // oldest.
    dropped.push_back(std::move(history.back()));
    history.pop_back();
  }
  return dropped;
}

JSON TranscriptionHistory::toJSON() const {
  JSON entries = JSON::array();
  for (const auto& transcript : history) entries.push_back(transcript.toJSON());
  return JSON{{"history", std::move(entries)}};
}

std::expected<TranscriptionHistory, DecodingError> TranscriptionHistory::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"the history must be a JSON object"});
  auto entries = json.find("history");
  // A missing key, null or any other type is an error, while an empty array is a valid empty
  // history.
  if (entries == json.end() || !entries->is_array())
    return std::unexpected(DecodingError{"expected an array for key \"history\""});
  TranscriptionHistory result;
  result.history.reserve(entries->size());
  for (const auto& entry : *entries) {
    auto transcript = Transcript::fromJSON(entry);
    if (!transcript) return std::unexpected(transcript.error());
    result.history.push_back(std::move(*transcript));
  }
  return result;
}

SharedKey<TranscriptionHistory> historyFileKey() {
  return Storage::jsonFileKey<TranscriptionHistory>(
      "transcriptionHistory", Storage::appSupportFileURL(historyFileName), [] { return TranscriptionHistory{}; },
      &TranscriptionHistory::fromJSON, [](const TranscriptionHistory& value) { return value.toJSON(); },
      MurlaLog::history());
}
