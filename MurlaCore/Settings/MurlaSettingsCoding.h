#pragma once
// The JSON form of the settings file, driven by one table of field descriptors: each pairs a coding key
// with a field of MurlaSettings and the rule by which it is read and written. Adding a setting means a
// field, a key and one row of the table.
//
// Keys, in file order (each is the field's name): the 33 fields of MurlaSettings, with the retired
// "pauseMediaOnRecord" right after "recordingAudioBehavior". Rules:
// - plain: present and not null → decoded by the field's own JSON form; missing or null → the default.
// - optional (outputLanguage, selectedMicrophoneID, maxHistoryEntries): the same, with none as default;
//   written only when set.
// - paste hotkey: missing → the default hotkey (older files wrote nothing for a cleared one); null → no
//   hotkey. A cleared hotkey is written as null, so that it stays cleared after the next start.
// - recordingAudioBehavior: its own key when present and not null, else "pauseMediaOnRecord" (true →
//   pauseMedia, false → doNothing), else doNothing. "pauseMediaOnRecord" is never written.
// After all fields are read, useDoubleTapOnly is cleared unless doubleTapLockEnabled is set.
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Storage/JSONCoding.h"

enum class MurlaSettingKey {
  soundEffectsEnabled,
  soundEffectsVolume,
  hotkey,
  openOnLogin,
  showDockIcon,
  appAppearance,
  selectedModel,
  useClipboardPaste,
  preventSystemSleep,
  recordingAudioBehavior,
  pauseMediaOnRecord,
  minimumKeyTime,
  copyToClipboard,
  superFastModeEnabled,
  useDoubleTapOnly,
  doubleTapLockEnabled,
  outputLanguage,
  selectedMicrophoneID,
  saveTranscriptionHistory,
  maxHistoryEntries,
  pasteLastTranscriptHotkey,
  hasCompletedModelBootstrap,
  hasCompletedStorageMigration,
  hasCompletedRefineBootstrap,
  hasCompletedFirstRun,
  hasSeededDefaultWordRemappings,
  wordRemovalsEnabled,
  wordRemovals,
  wordRemappings,
  refine,
  showTranscriptPreviewPanel,
  reviewBeforePaste,
  transcriptPreviewTextSize,
  liveTranscriptPreview,
};

namespace MurlaSettingsCoding {

inline constexpr std::size_t keyCount = 34;
// Every key in file order.
const std::array<MurlaSettingKey, keyCount>& allKeys();
// The JSON object key: the case name.
std::string_view rawValue(MurlaSettingKey key);

// One row of the table with its value type erased. decode reads the field from a JSON object into the
// record (answering the error when the value is bad); encode writes the field into a JSON object (or
// nothing, for an unset optional).
struct AnySettingsField {
  MurlaSettingKey key;
  std::function<std::optional<DecodingError>(const JSON& object, MurlaSettings& settings)> decode;
  std::function<void(const MurlaSettings& settings, JSON& object)> encode;
};

// The 33 rows, one per field, in field order (the key list without the retired key). Built once.
const std::vector<AnySettingsField>& fieldTable();

}  // namespace MurlaSettingsCoding
