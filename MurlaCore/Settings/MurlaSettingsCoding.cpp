/*
 * Holds the table that drives reading and writing of the settings file. A row builder ties a key
 * to a field; its decode looks the key up through presentDecoded, which hands a value that is
 * present to the Codec of the field's type, and its encode uses the same Codec the other way. Two
 * settings have builders of their own because missing, null or a retired key mean something
 * special for them. Errors travel back as values, and the row that fails leaves its field
 * unassigned.
 */
#include "MurlaCore/Settings/MurlaSettingsCoding.h"

#include <string>

namespace MurlaSettingsCoding {
namespace {

// Entry i names enumerator i of MurlaSettingKey, so both lists must keep the same order;
// "pauseMediaOnRecord", for example, is index 10 in both. One name too many does not compile, but
// one too few leaves an empty name at the end.
constexpr std::array<std::string_view, keyCount> keyNames{
    "soundEffectsEnabled",        "soundEffectsVolume",
    "hotkey",                     "openOnLogin",
    "showDockIcon",               "appAppearance",
    "selectedModel",              "useClipboardPaste",
    "preventSystemSleep",         "recordingAudioBehavior",
    "pauseMediaOnRecord",         "minimumKeyTime",
    "copyToClipboard",            "superFastModeEnabled",
    "useDoubleTapOnly",           "doubleTapLockEnabled",
    "outputLanguage",             "selectedMicrophoneID",
    "saveTranscriptionHistory",   "maxHistoryEntries",
    "pasteLastTranscriptHotkey",  "hasCompletedModelBootstrap",
    "hasCompletedStorageMigration", "hasCompletedRefineBootstrap",
    "hasCompletedFirstRun",       "hasSeededDefaultWordRemappings",
    "wordRemovalsEnabled",        "wordRemovals",
    "wordRemappings",             "refine",
    "showTranscriptPreviewPanel", "reviewBeforePaste",
    "transcriptPreviewTextSize",  "liveTranscriptPreview",
};

// How one value type is read from and written to JSON.
template <class T>
struct Codec {
  // bool, double, std::int64_t, std::string
  static std::expected<T, DecodingError> decode(const JSON& value, std::string_view key) {
    return JSONCoding::decodeValue<T>(value, key);
  }
  static JSON encode(const T& value) { return JSON(value); }
};

// The parser is a template argument, so a new enumeration needs only a one-line specialisation
// below, plus a rawValue overload in the enumeration's own namespace.
template <class Enum, std::optional<Enum> (*fromRaw)(std::string_view)>
struct EnumCodec {
  static std::expected<Enum, DecodingError> decode(const JSON& value, std::string_view key) {
    auto text = JSONCoding::decodeValue<std::string>(value, key);
    if (!text) return std::unexpected(text.error());
    // An unknown text is an error, not a reason to use the default: "sepia" for appAppearance
    // fails the whole read.
    if (auto parsed = fromRaw(*text)) return *parsed;
    return std::unexpected(DecodingError{"unknown value \"" + *text + "\" for key \"" + std::string(key) + "\""});
  }
  // The rawValue for keys in this namespace hides the global overloads from ordinary lookup; they
  // are found through the namespace of the argument's type.
  static JSON encode(Enum value) { return JSON(rawValue(value)); }
};
template <>
struct Codec<RecordingAudioBehavior> : EnumCodec<RecordingAudioBehavior, recordingAudioBehaviorFromRawValue> {};
template <>
struct Codec<AppAppearance> : EnumCodec<AppAppearance, appAppearanceFromRawValue> {};
template <>
struct Codec<TranscriptPreviewTextSize> : EnumCodec<TranscriptPreviewTextSize, transcriptPreviewTextSizeFromRawValue> {};

// Records with nlohmann-json hooks (hotkeys, rule lists), which throw on a bad value.
template <class T>
struct HookCodec {
  static std::expected<T, DecodingError> decode(const JSON& value, std::string_view key) {
    // Turns the library's exceptions into the error values the rows work with, and puts the key in
    // front because the library's message need not name it. Exceptions of other types pass
    // through.
    try {
      return value.template get<T>();
    } catch (const JSON::exception& error) {
      return std::unexpected(DecodingError{"key \"" + std::string(key) + "\": " + error.what()});
    }
  }
  static JSON encode(const T& value) { return JSON(value); }
};
template <>
struct Codec<HotKey> : HookCodec<HotKey> {};
template <>
struct Codec<std::vector<WordRemoval>> : HookCodec<std::vector<WordRemoval>> {};
template <>
struct Codec<std::vector<WordRemapping>> : HookCodec<std::vector<WordRemapping>> {};

template <>
struct Codec<RefineSettings> {
  static std::expected<RefineSettings, DecodingError> decode(const JSON& value, std::string_view key) {
    auto settings = RefineSettings::fromJSON(value);
    // RefineSettings reports errors as values already, so only the key is added to the message.
    if (!settings) return std::unexpected(DecodingError{"key \"" + std::string(key) + "\": " + settings.error().message});
    return settings;
  }
  static JSON encode(const RefineSettings& value) { return value.toJSON(); }
};

// Treats missing and null alike, as null pointer. Otherwise the result points into the object, so
// it is valid only while that object lives unchanged.
const JSON* presentValue(const JSON& object, MurlaSettingKey key) {
  auto it = object.find(rawValue(key));
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The key's value decoded when it is present and not null; none when it is missing or null.
template <class T>
std::expected<std::optional<T>, DecodingError> presentDecoded(const JSON& object, MurlaSettingKey key) {
  const JSON* value = presentValue(object, key);
  // A success holding nothing, which callers must tell apart from an error: they test the outer
  // result first, then the optional inside it.
  if (!value) return std::optional<T>{};
  auto decoded = Codec<T>::decode(*value, rawValue(key));
  if (!decoded) return std::unexpected(decoded.error());
  return std::optional<T>(std::move(*decoded));
}

// Present and not null: decoded; missing or null: the default.
template <class T>
AnySettingsField plain(MurlaSettingKey key, T MurlaSettingsFields::*field) {
  // T is deduced from the field pointer and thereby picks the Codec. Key and pointer are captured
  // by value because the row outlives this call.
  return {key,
          [key, field](const JSON& object, MurlaSettings& settings) -> std::optional<DecodingError> {
            auto value = presentDecoded<T>(object, key);
            if (!value) return value.error();
            // Assigns in both cases, so the outcome does not depend on what the record held
            // before. The default is copied from the one shared record, which gives default rule
            // lists the same identifiers on each read.
            settings.*field = *value ? std::move(**value) : MurlaSettings::defaultSettings().*field;
            return std::nullopt;
          },
          [key, field](const MurlaSettings& settings, JSON& object) {
            object[std::string(rawValue(key))] = Codec<T>::encode(settings.*field);
          }};
}

// Present and not null: decoded; missing or null: none. Written only when set.
template <class T>
AnySettingsField optionalField(MurlaSettingKey key, std::optional<T> MurlaSettingsFields::*field) {
  return {key,
          [key, field](const JSON& object, MurlaSettings& settings) -> std::optional<DecodingError> {
            auto value = presentDecoded<T>(object, key);
            if (!value) return value.error();
            // An empty optional is assigned as well and clears whatever the field held.
            settings.*field = std::move(*value);
            return std::nullopt;
          },
          [key, field](const MurlaSettings& settings, JSON& object) {
            // Leaving the key out loses nothing, because a missing key reads back as none.
            if (const auto& value = settings.*field) object[std::string(rawValue(key))] = Codec<T>::encode(*value);
          }};
}

// Missing: the default hotkey. Null: cleared. A cleared hotkey is written as null.
AnySettingsField pasteHotkey() {
  // A constexpr local with static value can be used in the lambdas below without being captured.
  constexpr auto key = MurlaSettingKey::pasteLastTranscriptHotkey;
  return {key,
          [](const JSON& object, MurlaSettings& settings) -> std::optional<DecodingError> {
            // Has to come before presentDecoded, which gives the same empty result for a missing
            // key and for null; here the first means the default and the second means no hotkey.
            if (!object.contains(rawValue(key))) {
              settings.pasteLastTranscriptHotkey = MurlaSettings::defaultPasteLastTranscriptHotkey();
              return std::nullopt;
            }
            auto value = presentDecoded<HotKey>(object, key);
            if (!value) return value.error();
            settings.pasteLastTranscriptHotkey = std::move(*value);
            return std::nullopt;
          },
          [](const MurlaSettings& settings, JSON& object) {
            const auto& hotkey = settings.pasteLastTranscriptHotkey;
            // Null has to be written out: if the key were left out, the next read would bring back
            // Option+Shift+V.
            object[std::string(rawValue(key))] = hotkey ? Codec<HotKey>::encode(*hotkey) : JSON(nullptr);
          }};
}

// Its own key first, else the retired Boolean "pauseMediaOnRecord", else doNothing.
AnySettingsField recordingAudioBehavior() {
  constexpr auto key = MurlaSettingKey::recordingAudioBehavior;
  constexpr auto retired = MurlaSettingKey::pauseMediaOnRecord;
  return {key,
          [](const JSON& object, MurlaSettings& settings) -> std::optional<DecodingError> {
            auto behavior = presentDecoded<RecordingAudioBehavior>(object, key);
            // A bad value under the current key fails at once; the retired key is not tried in its
            // place.
            if (!behavior) return behavior.error();
            if (*behavior) {
              settings.recordingAudioBehavior = **behavior;
              // Returns before the retired key is looked at, so a "doNothing" here is accepted
              // even beside a "pauseMediaOnRecord" of the wrong kind.
              return std::nullopt;
            }
            auto pause = presentDecoded<bool>(object, retired);
            if (!pause) return pause.error();
            // The first test asks whether the retired key was there, the second for its value.
            // With only the first, a stored false would turn into pauseMedia.
            settings.recordingAudioBehavior =
                *pause && **pause ? RecordingAudioBehavior::pauseMedia : RecordingAudioBehavior::doNothing;
            return std::nullopt;
          },
          [](const MurlaSettings& settings, JSON& object) {
            object[std::string(rawValue(key))] = Codec<RecordingAudioBehavior>::encode(settings.recordingAudioBehavior);
          }};
}

}  // namespace

const std::array<MurlaSettingKey, keyCount>& allKeys() {
  static const auto keys = [] {
    std::array<MurlaSettingKey, keyCount> all{};
    // Relies on the enumerators counting up from 0 without gaps and on keyCount matching their
    // number. A key added without raising keyCount would be missing from this list.
    for (std::size_t i = 0; i < keyCount; ++i) all[i] = static_cast<MurlaSettingKey>(i);
    return all;
  }();
  return keys;
}

// The checked at() throws for a value beyond the names instead of reading past the array.
std::string_view rawValue(MurlaSettingKey key) { return keyNames.at(static_cast<std::size_t>(key)); }

const std::vector<AnySettingsField>& fieldTable() {
  using K = MurlaSettingKey;
  using F = MurlaSettingsFields;
  // Row order is the order in which keys are decoded and written, so with several bad values the
  // error reported is that of the earliest row. The retired key has no row of its own; the
  // recordingAudioBehavior row reads it.
  static const std::vector<AnySettingsField> table{
      plain(K::soundEffectsEnabled, &F::soundEffectsEnabled),
      plain(K::soundEffectsVolume, &F::soundEffectsVolume),
      plain(K::hotkey, &F::hotkey),
      plain(K::openOnLogin, &F::openOnLogin),
      plain(K::showDockIcon, &F::showDockIcon),
      plain(K::appAppearance, &F::appAppearance),
      plain(K::selectedModel, &F::selectedModel),
      plain(K::useClipboardPaste, &F::useClipboardPaste),
      plain(K::preventSystemSleep, &F::preventSystemSleep),
      recordingAudioBehavior(),
      plain(K::minimumKeyTime, &F::minimumKeyTime),
      plain(K::copyToClipboard, &F::copyToClipboard),
      plain(K::superFastModeEnabled, &F::superFastModeEnabled),
      plain(K::useDoubleTapOnly, &F::useDoubleTapOnly),
      plain(K::doubleTapLockEnabled, &F::doubleTapLockEnabled),
      optionalField(K::outputLanguage, &F::outputLanguage),
      optionalField(K::selectedMicrophoneID, &F::selectedMicrophoneID),
      plain(K::saveTranscriptionHistory, &F::saveTranscriptionHistory),
      optionalField(K::maxHistoryEntries, &F::maxHistoryEntries),
      pasteHotkey(),
      plain(K::hasCompletedModelBootstrap, &F::hasCompletedModelBootstrap),
      plain(K::hasCompletedStorageMigration, &F::hasCompletedStorageMigration),
      plain(K::hasCompletedRefineBootstrap, &F::hasCompletedRefineBootstrap),
      plain(K::hasCompletedFirstRun, &F::hasCompletedFirstRun),
      plain(K::hasSeededDefaultWordRemappings, &F::hasSeededDefaultWordRemappings),
      plain(K::wordRemovalsEnabled, &F::wordRemovalsEnabled),
      plain(K::wordRemovals, &F::wordRemovals),
      plain(K::wordRemappings, &F::wordRemappings),
      plain(K::refine, &F::refine),
      plain(K::showTranscriptPreviewPanel, &F::showTranscriptPreviewPanel),
      plain(K::reviewBeforePaste, &F::reviewBeforePaste),
      plain(K::transcriptPreviewTextSize, &F::transcriptPreviewTextSize),
      plain(K::liveTranscriptPreview, &F::liveTranscriptPreview),
  };
  return table;
}

}  // namespace MurlaSettingsCoding
