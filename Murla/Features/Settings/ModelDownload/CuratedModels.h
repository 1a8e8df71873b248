#pragma once
// The transcription models as the model list shows them: every model the transcription service offers
// (ModelInfo) and the hand-picked catalogue shipped as the resource "models.json" (CuratedModelInfo), with
// the rules that decorate, name and resolve them. Pure functions except the catalogue's one-time load;
// any thread.
//
// "models.json" is one JSON array of objects, each with all six keys below (strings, the two ratings
// integers); other keys are ignored. One entry missing a key or holding a wrong type empties the whole
// catalogue. It is looked up as "models.json" in the application's resource folders, then as
// "Data/models.json" in them.
//
// A catalogue entry matches a model identifier when its internalName, as a pattern, matches it
// (ModelPatternMatcher: a glob with "*" or "?", otherwise exact equality).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "MurlaCore/Storage/JSONCoding.h"

struct ModelInfo {
  std::string name;  // the identifier stored in selectedModel; unique in a list
  bool isDownloaded = false;
  bool operator==(const ModelInfo&) const = default;
};

struct CuratedModelInfo {
  std::string displayName;
  std::string internalName;  // an identifier or a pattern; unique in the catalogue
  std::string size;          // a size label; not shown
  std::int64_t accuracyStars = 0;
  std::int64_t speedStars = 0;
  std::string storageSize;   // the disk size as shown
  bool isDownloaded = false; // never stored in the file

  // "BEST FOR ENGLISH" / "BEST FOR MULTILINGUAL" for the two Parakeet TDT identifiers exactly; else none.
  std::optional<std::string> badge() const;

  // The six stored keys, in order; never isDownloaded.
  JSON encode() const;

  bool operator==(const CuratedModelInfo&) const = default;
};

namespace CuratedModels {

// The catalogue of a file's text; empty on any fault (not an array, an entry missing a key or null, a wrong
// type). A repeated internalName keeps its first entry.
std::vector<CuratedModelInfo> decode(std::string_view text);

// The catalogue found in these folders: "<folder>/models.json" in the first folder that has one, else
// "<folder>/Data/models.json" likewise; empty when there is none or it cannot be read or decoded.
std::vector<CuratedModelInfo> load(const std::vector<std::filesystem::path>& folders);
// The same over the application's resource folders.
std::vector<CuratedModelInfo> load();

// The process-wide catalogue: load() the first time it is read, the same list afterwards.
const std::vector<CuratedModelInfo>& catalog();

// The catalogue with each entry's isDownloaded taken from the first listed model it matches (false when
// none matches).
std::vector<CuratedModelInfo> markDownloaded(std::vector<CuratedModelInfo> catalogue,
                                             const std::vector<ModelInfo>& models);

// A pattern resolved over the listed models (ModelPatternMatcher::resolve); a plain identifier unchanged.
std::optional<std::string> resolveModelPattern(std::string_view pattern, const std::vector<ModelInfo>& models);

// The displayName of the first catalogue entry matching the identifier; otherwise the identifier with "-"
// and "_" as blanks and each word capitalised ("openai_whisper-base" -> "Openai Whisper Base").
std::string deriveModelDisplayName(std::string_view identifier, const std::vector<CuratedModelInfo>& curated);

}  // namespace CuratedModels

void PrintTo(const ModelInfo& model, std::ostream* os);
void PrintTo(const CuratedModelInfo& model, std::ostream* os);
