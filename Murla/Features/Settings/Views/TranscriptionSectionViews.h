#pragma once
// Three blocks of the Transcription tab:
//   ModelSectionView                 "Transcription Model": the model download panel, with its highlight
//   LanguageSectionView              the output language, or automatic detection
//   MicrophoneSelectionSectionView   "Microphone Selection": the input device, the system default by
//                                    default, with a refresh button and a warning for an unplugged device
// Device names, language names and codes are shown as plain text.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "Murla/Features/Settings/Views/SettingsForm.h"

class ModelDownloadView;

class ModelSectionView : public FormSection {
 public:
  ModelSectionView(SettingsStore store, bool shouldFlash, QWidget* parent = nullptr);

  // Handed on to the model download panel unchanged.
  void setShouldFlash(bool flash);
  bool shouldFlash() const;
  // Where the model download panel stands, and the panel.
  QWidget* modelDownloadSlot() const { return slot_; }
  ModelDownloadView* panel() const { return panel_; }

 private:
  QWidget* slot_;
  ModelDownloadView* panel_;
};

class LanguageSectionView : public FormSection {
 public:
  explicit LanguageSectionView(SettingsStore store, QWidget* parent = nullptr);
  QComboBox* picker() const { return picker_; }

 private:
  void render();

  SettingsStore store_;
  QComboBox* picker_;
  SettingsFollower follower_;
};

// The input-device picker's values and texts.
namespace InputDevicePicker {
inline constexpr const char* systemDefault = "__system_default__";
// The stored device when it is set and not among the devices; else nothing.
std::optional<std::string> unavailableDeviceID(const SettingsFeature::State& state);
// Changes whenever the picker must be built afresh.
std::string identity(const SettingsFeature::State& state);
}  // namespace InputDevicePicker

class MicrophoneSelectionSectionView : public FormSection {
 public:
  explicit MicrophoneSelectionSectionView(SettingsStore store, QWidget* parent = nullptr);
  QComboBox* picker() const { return picker_; }
  QPushButton* refreshButton() const { return refresh_; }
  QLabel* warning() const { return warning_; }

 private:
  void render();

  SettingsStore store_;
  QComboBox* picker_;
  QPushButton* refresh_;
  QLabel* warning_;
  std::string identity_;
  SettingsFollower follower_;
};
