#pragma once
// The "History" section: whether transcripts are kept, how many at most, and the shortcut that pastes
// the newest one again. While saving is off only its toggle shows, with a footer saying what that means;
// the stored maximum and shortcut stay as they are. "Unlimited" is stored as no maximum. GUI thread only.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "Murla/Features/Settings/Views/PasteLastTranscriptHotkeyRow.h"
#include "Murla/Features/Settings/Views/SettingsForm.h"

class HistorySectionView : public FormSection {
 public:
  explicit HistorySectionView(SettingsStore store, QWidget* parent = nullptr);

  QCheckBox* saveToggle() const { return save_; }
  QWidget* maximumRow() const { return maximumRow_; }
  QComboBox* maximumPicker() const { return maximum_; }
  QLabel* oldestNote() const { return oldestNote_; }
  PasteLastTranscriptHotkeyRow* shortcutRow() const { return shortcut_; }

 private:
  void render();

  SettingsStore store_;
  QCheckBox* save_;
  QWidget* maximumRow_;
  QComboBox* maximum_;
  QLabel* oldestNote_;
  PasteLastTranscriptHotkeyRow* shortcut_;
  SettingsFollower follower_;
};
