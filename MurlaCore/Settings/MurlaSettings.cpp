/*
 * Turns the settings record into JSON and back, and keeps its two rules: double-tap-only needs the
 * lock, and default remappings are seeded once. Both directions walk the field table of
 * MurlaSettingsCoding, and settingsFileKey() hands them to the file binding as its decoder and
 * encoder.
 */
#include "MurlaCore/Settings/MurlaSettings.h"

#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Settings/MurlaSettingsCoding.h"
#include "MurlaCore/Storage/JSONFileBinding.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace {

// Searches the case list by comparing rawValue texts, so each text is written down in one place.
// The comparison is exact: "Mute" finds nothing. A case left out of the list could be written but
// not read back.
template <class Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N>& cases, std::string_view text) {
  for (auto value : cases)
    if (rawValue(value) == text) return value;
  return std::nullopt;
}

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

}  // namespace

std::string_view rawValue(RecordingAudioBehavior behavior) {
  switch (behavior) {
    case RecordingAudioBehavior::pauseMedia: return "pauseMedia";
    case RecordingAudioBehavior::mute: return "mute";
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumeration.
    case RecordingAudioBehavior::doNothing: break;
  }
  return "doNothing";
}

std::optional<RecordingAudioBehavior> recordingAudioBehaviorFromRawValue(std::string_view text) {
  return fromRawValue(allRecordingAudioBehaviors, text);
}

std::string_view rawValue(AppAppearance appearance) {
  switch (appearance) {
    case AppAppearance::light: return "light";
    case AppAppearance::dark: return "dark";
    case AppAppearance::system: break;
  }
  return "system";
}

std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text) {
  return fromRawValue(allAppAppearances, text);
}

std::string_view rawValue(TranscriptPreviewTextSize size) {
  switch (size) {
    case TranscriptPreviewTextSize::small: return "small";
    case TranscriptPreviewTextSize::large: return "large";
    case TranscriptPreviewTextSize::medium: break;
  }
  return "medium";
}

std::optional<TranscriptPreviewTextSize> transcriptPreviewTextSizeFromRawValue(std::string_view text) {
  return fromRawValue(allTranscriptPreviewTextSizes, text);
}

MurlaSettings::MurlaSettings(MurlaSettingsFields fields) : MurlaSettingsFields(std::move(fields)) {
  useDoubleTapOnly = useDoubleTapOnly && doubleTapLockEnabled;
}

const MurlaSettings& MurlaSettings::defaultSettings() {
  static const MurlaSettings settings;
  return settings;
}

void MurlaSettings::seedDefaultWordRemappings() {
  if (hasSeededDefaultWordRemappings) return;
  std::set<std::string> existing;
  // Disabled rules count too, so a disabled "Comma" keeps the default "comma" from being appended.
  for (const auto& rule : wordRemappings) existing.insert(lowercased(rule.match));
  for (const auto& rule : defaultWordRemappings())
    if (!existing.contains(lowercased(rule.match))) wordRemappings.push_back(rule);
  // Set even when nothing was appended, since the flag records that seeding ran.
  hasSeededDefaultWordRemappings = true;
}

JSON MurlaSettings::toJSON() const {
  JSON object = JSON::object();
  for (const auto& field : MurlaSettingsCoding::fieldTable()) field.encode(*this, object);
  return object;
}

std::expected<MurlaSettings, DecodingError> MurlaSettings::fromJSON(const JSON& json) {
  if (!json.is_object()) return std::unexpected(DecodingError{"the settings must be a JSON object"});
  MurlaSettings settings = defaultSettings();
  for (const auto& field : MurlaSettingsCoding::fieldTable())
    if (auto error = field.decode(json, settings)) return std::unexpected(std::move(*error));
  // Has to wait until the loop is done: the row for useDoubleTapOnly runs before the one for
  // doubleTapLockEnabled, so a check inside it would still see the lock's default, true. The
  // fields are assigned directly here, so the constructor's check does not apply.
  if (!settings.doubleTapLockEnabled) settings.useDoubleTapOnly = false;
  return settings;
}

SharedKey<MurlaSettings> settingsFileKey() {
  // The third argument supplies the record to start from when there is no file.
  return Storage::jsonFileKey<MurlaSettings>(
      "kivSettings", Storage::appSupportFileURL(settingsFileName), [] { return MurlaSettings(); },
      &MurlaSettings::fromJSON, [](const MurlaSettings& value) { return value.toJSON(); }, MurlaLog::settings());
}
