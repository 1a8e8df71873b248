#pragma once
// Every setting the user can change, and the few one-time flags the application keeps for itself. There is
// one current value per process: the shared value of settingsFileKey(), bound to "kiv_settings.json" in
// the application's folder, loaded on first use and written back (atomically) by the file's own writer
// after changes (Storage/JSONFileBinding.h).
//
// Build a record with designated initialisers on its fields, which applies the double-tap invariant:
//   MurlaSettings settings({.useDoubleTapOnly = true, .doubleTapLockEnabled = false});  // both false
// MurlaSettings() is the default record. Assigning fields one by one afterwards checks nothing.
//
// JSON form: one object, keys in field order (MurlaSettingsCoding.h has the table). Reading is tolerant of
// age (a missing or null key takes the default; the retired "pauseMediaOnRecord" still sets
// recordingAudioBehavior when that key is missing) but not of bad values: a present key of the wrong kind,
// an unknown enumeration text or one bad rule fails the whole file. Keys we don't know are ignored.
#include <array>
#include <expected>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MurlaCore/Keys/HotKey.h"
#include "MurlaCore/Settings/RefineSettings.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/JSONCoding.h"
#include "MurlaCore/WordRules/DefaultWordRules.h"
#include "MurlaCore/WordRules/WordRemapping.h"
#include "MurlaCore/WordRules/WordRemoval.h"

// What the recording service does with other audio while a recording runs.
enum class RecordingAudioBehavior { pauseMedia, mute, doNothing };
inline constexpr std::array<RecordingAudioBehavior, 3> allRecordingAudioBehaviors{
    RecordingAudioBehavior::pauseMedia, RecordingAudioBehavior::mute, RecordingAudioBehavior::doNothing};
std::string_view rawValue(RecordingAudioBehavior behavior);
std::optional<RecordingAudioBehavior> recordingAudioBehaviorFromRawValue(std::string_view text);

// Appearance of the application's windows; `system` follows the desktop.
enum class AppAppearance { system, light, dark };
inline constexpr std::array<AppAppearance, 3> allAppAppearances{AppAppearance::system, AppAppearance::light,
                                                                 AppAppearance::dark};
std::string_view rawValue(AppAppearance appearance);
std::optional<AppAppearance> appAppearanceFromRawValue(std::string_view text);

// Text size of the floating transcript preview.
enum class TranscriptPreviewTextSize { small, medium, large };
inline constexpr std::array<TranscriptPreviewTextSize, 3> allTranscriptPreviewTextSizes{
    TranscriptPreviewTextSize::small, TranscriptPreviewTextSize::medium, TranscriptPreviewTextSize::large};
std::string_view rawValue(TranscriptPreviewTextSize size);
std::optional<TranscriptPreviewTextSize> transcriptPreviewTextSizeFromRawValue(std::string_view text);

// The fields of the settings record, in their stored order, each with its default.
struct MurlaSettingsFields {
  bool soundEffectsEnabled = true;
  // 0 … 0.2; the settings screen shows it divided by 0.2 as a percentage.
  double soundEffectsVolume = 0.2;
  // Holding either Option (Alt) key alone.
  HotKey hotkey{std::nullopt, Modifiers{Modifier::option}};
  bool openOnLogin = false;
  bool showDockIcon = true;  // false: the application runs from the tray only
  AppAppearance appAppearance = AppAppearance::system;
  std::string selectedModel = "parakeet-tdt-0.6b-v3-coreml";  // transcription model identifier
  bool useClipboardPaste = true;   // false: insert by simulated typing
  bool preventSystemSleep = true;  // keep the display awake while recording
  RecordingAudioBehavior recordingAudioBehavior = RecordingAudioBehavior::doNothing;
  double minimumKeyTime = 0.2;  // seconds
  bool copyToClipboard = false;  // leave the transcript on the clipboard after a paste
  bool superFastModeEnabled = false;  // keep capture warm and prepend pre-roll audio
  bool useDoubleTapOnly = false;      // only with doubleTapLockEnabled
  bool doubleTapLockEnabled = true;
  std::optional<std::string> outputLanguage;        // none: detect automatically
  std::optional<std::string> selectedMicrophoneID;  // none: the default input
  bool saveTranscriptionHistory = true;
  std::optional<std::int64_t> maxHistoryEntries;  // none (or below 1): no limit
  std::optional<HotKey> pasteLastTranscriptHotkey = defaultPasteLastTranscriptHotkey();  // none: no hotkey
  bool hasCompletedModelBootstrap = false;
  bool hasCompletedStorageMigration = false;  // kept and stored; nothing reads it
  bool hasCompletedRefineBootstrap = false;
  bool hasCompletedFirstRun = false;
  bool hasSeededDefaultWordRemappings = false;
  bool wordRemovalsEnabled = false;
  std::vector<WordRemoval> wordRemovals = DefaultWordRules::removals();
  std::vector<WordRemapping> wordRemappings = DefaultWordRules::remappings();
  RefineSettings refine;
  bool showTranscriptPreviewPanel = true;
  bool reviewBeforePaste = false;
  TranscriptPreviewTextSize transcriptPreviewTextSize = TranscriptPreviewTextSize::medium;
  bool liveTranscriptPreview = true;

  // Key V with Option and Shift.
  static HotKey defaultPasteLastTranscriptHotkey() {
    return HotKey{KeyboardKey::v, Modifiers{Modifier::option, Modifier::shift}};
  }

  friend bool operator==(const MurlaSettingsFields&, const MurlaSettingsFields&) = default;
};

struct MurlaSettings : MurlaSettingsFields {
  MurlaSettings() = default;
  // Takes the given fields and stores useDoubleTapOnly only together with doubleTapLockEnabled.
  explicit MurlaSettings(MurlaSettingsFields fields);

  // The default record, built once per run; equal to MurlaSettings().
  static const MurlaSettings& defaultSettings();
  // The starting word-rule lists (fresh identifiers once per run, the same value afterwards).
  static const std::vector<WordRemoval>& defaultWordRemovals() { return DefaultWordRules::removals(); }
  static const std::vector<WordRemapping>& defaultWordRemappings() { return DefaultWordRules::remappings(); }

  // Appends, once, every default spoken-punctuation remapping whose match (lower-cased) the user has no
  // rule for, enabled or not, then sets hasSeededDefaultWordRemappings. Does nothing once the flag is set,
  // so a default the user deleted stays deleted.
  void seedDefaultWordRemappings();

  JSON toJSON() const;
  static std::expected<MurlaSettings, DecodingError> fromJSON(const JSON& json);

  friend bool operator==(const MurlaSettings&, const MurlaSettings&) = default;
};

inline constexpr std::string_view settingsFileName = "kiv_settings.json";

// The shared settings bound to their file. The file's location (with the one-time copy from the documents
// folder) is worked out at each call; every call refers to the one shared value "kivSettings", loaded on
// first use (MurlaSettings() without a file) and written back atomically, off the changing thread, after
// changes. A file that
// cannot be decoded is moved aside ("kiv_settings.json.corrupt-<time>") and the defaults are used.
SharedKey<MurlaSettings> settingsFileKey();
