/*
 * Reads the model catalogue from JSON and joins it with the list of available models. Text goes
 * through decode, which checks each entry with decodeEntry and gives up on the first bad one; load
 * picks the file, and catalog keeps the result for the life of the process. The remaining
 * functions take their lists as arguments, so they work on any catalogue. Where several entries or
 * models could match, list order decides in markDownloaded and deriveModelDisplayName.
 */
#include "Murla/Features/Settings/ModelDownload/CuratedModels.h"

#include <iterator>
#include <ostream>
#include <set>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Murla/Platform/Resources/ApplicationResources.h"
#include "MurlaCore/Models/ModelPatternMatcher.h"
#include "MurlaCore/Models/ParakeetModel.h"
#include "MurlaCore/Storage/FileOperations.h"

namespace {

// Leaves isDownloaded at false, since that flag isn't read from the file.
std::expected<CuratedModelInfo, DecodingError> decodeEntry(const JSON& object) {
  if (!object.is_object()) return std::unexpected(DecodingError{"catalogue entry is not an object"});
  CuratedModelInfo entry;
  auto text = [&](std::string_view key, std::string& into) -> std::expected<void, DecodingError> {
    auto value = JSONCoding::requiredValue<std::string>(object, key);
    if (!value) return std::unexpected(value.error());
    into = std::move(*value);
    return {};
  };
  auto integer = [&](std::string_view key, std::int64_t& into) -> std::expected<void, DecodingError> {
    auto value = JSONCoding::requiredValue<std::int64_t>(object, key);
    if (!value) return std::unexpected(value.error());
    into = *value;
    return {};
  };
  // The braced list runs all six reads, left to right, before the loop looks at any result. The
  // error returned is therefore that of the first bad key in this order.
  for (auto result : {text("displayName", entry.displayName), text("internalName", entry.internalName),
                      text("size", entry.size), integer("accuracyStars", entry.accuracyStars),
                      integer("speedStars", entry.speedStars), text("storageSize", entry.storageSize)})
    if (!result) return std::unexpected(result.error());
  return entry;
}

// Only white space starts a new word, so "TINY.en" becomes "Tiny.en". Case is mapped one code
// point at a time, without regard to its neighbours.
std::string capitalizeWords(std::string_view text) {
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString result;
  bool atWordStart = true;
  for (int32_t i = 0; i < source.length();) {
    const UChar32 c = source.char32At(i);
    // A code point outside the basic plane takes two UTF-16 units; stepping by its length keeps
    // the pair whole.
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      result.append(c);
      atWordStart = true;
    } else {
      result.append(atWordStart ? u_totitle(c) : u_tolower(c));
      atWordStart = false;
    }
  }
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace

// Plain equality, not pattern matching: an entry whose internalName is a pattern covering one of
// these models gets no badge.
std::optional<std::string> CuratedModelInfo::badge() const {
  if (internalName == rawValue(ParakeetModel::englishV2)) return "BEST FOR ENGLISH";
  if (internalName == rawValue(ParakeetModel::multilingualV3)) return "BEST FOR MULTILINGUAL";
  return std::nullopt;
}

JSON CuratedModelInfo::encode() const {
  JSON object = JSON::object();
  object["displayName"] = displayName;
  object["internalName"] = internalName;
  object["size"] = size;
  object["accuracyStars"] = accuracyStars;
  object["speedStars"] = speedStars;
  object["storageSize"] = storageSize;
  return object;
}

namespace CuratedModels {

std::vector<CuratedModelInfo> decode(std::string_view text) {
  auto json = JSONCoding::parse(text);
  if (!json || !json->is_array()) return {};
  std::vector<CuratedModelInfo> entries;
  std::set<std::string> names;
  for (const auto& element : *json) {
    auto entry = decodeEntry(element);
    if (!entry) return {};
    // A repeated entry is decoded before it is dropped, so a fault in it still empties the
    // catalogue.
    if (names.insert(entry->internalName).second) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<CuratedModelInfo> load(const std::vector<std::filesystem::path>& folders) {
  std::error_code error;
  // The subfolder is the outer loop, so every folder's top level is tried before any Data folder:
  // a top-level file in the last folder beats Data/models.json in the first.
  for (const std::filesystem::path& subfolder : {std::filesystem::path(), std::filesystem::path("Data")}) {
    for (const auto& folder : folders) {
      const auto path = (subfolder.empty() ? folder : folder / subfolder) / "models.json";
      // The error_code overload reports a failed lookup as false without throwing, and the search
      // moves on. A directory named models.json is passed over too.
      if (!std::filesystem::is_regular_file(path, error)) continue;
      auto text = Storage::readFileIfExists(path);
      // The first regular file found ends the search, whether or not it can be read or decoded.
      return text && *text ? decode(**text) : std::vector<CuratedModelInfo>{};
    }
  }
  return {};
}

std::vector<CuratedModelInfo> load() { return load(ApplicationResources::directories()); }

const std::vector<CuratedModelInfo>& catalog() {
  // A function-local static is initialised once even when several threads arrive together. An
  // empty result is kept as well, so a failed load isn't retried.
  static const std::vector<CuratedModelInfo> loaded = load();
  return loaded;
}

std::vector<CuratedModelInfo> markDownloaded(std::vector<CuratedModelInfo> catalogue,
                                             const std::vector<ModelInfo>& models) {
  for (auto& entry : catalogue) {
    // Clears whatever flag the caller passed in, so an entry without a match ends up false.
    entry.isDownloaded = false;
    for (const auto& model : models) {
      if (!ModelPatternMatcher::matches(entry.internalName, model.name)) continue;
      entry.isDownloaded = model.isDownloaded;
      // Stops at the first match even when it isn't downloaded; a later downloaded match doesn't
      // count.
      break;
    }
  }
  return catalogue;
}

std::optional<std::string> resolveModelPattern(std::string_view pattern, const std::vector<ModelInfo>& models) {
  std::vector<ModelPatternMatcher::Candidate> candidates;
  candidates.reserve(models.size());
  for (const auto& model : models) candidates.push_back({model.name, model.isDownloaded});
  return ModelPatternMatcher::resolve(pattern, candidates);
}

std::string deriveModelDisplayName(std::string_view identifier, const std::vector<CuratedModelInfo>& curated) {
  // An early broad pattern hides a later exact entry, so the catalogue's order matters here.
  for (const auto& entry : curated)
    if (ModelPatternMatcher::matches(entry.internalName, identifier)) return entry.displayName;
  std::string spaced(identifier);
  for (char& c : spaced)
    if (c == '-' || c == '_') c = ' ';
  return capitalizeWords(spaced);
}

}  // namespace CuratedModels

void PrintTo(const ModelInfo& model, std::ostream* os) {
  *os << model.name << (model.isDownloaded ? " (downloaded)" : "");
}

void PrintTo(const CuratedModelInfo& model, std::ostream* os) {
  *os << model.internalName << " \"" << model.displayName << "\" " << model.accuracyStars << "/" << model.speedStars
      << " " << model.storageSize << (model.isDownloaded ? " (downloaded)" : "");
}
