#pragma once
// The "General" section: open at login, the taskbar entry, the appearance, inserting through the
// clipboard, copying to the clipboard, keeping the computer awake while recording, Super Fast Mode and
// what happens to other audio while recording. No row depends on another.
#include <QCheckBox>
#include <QComboBox>

#include "Murla/Features/Settings/Views/SettingsForm.h"

class GeneralSectionView : public FormSection {
 public:
  explicit GeneralSectionView(SettingsStore store, QWidget* parent = nullptr);

  QCheckBox* openOnLoginToggle() const { return openOnLogin_; }
  QCheckBox* showInTaskbarToggle() const { return showInTaskbar_; }
  SegmentedControl* appearancePicker() const { return appearance_; }
  QCheckBox* useClipboardToggle() const { return useClipboard_; }
  QCheckBox* copyToClipboardToggle() const { return copyToClipboard_; }
  QCheckBox* preventSleepToggle() const { return preventSleep_; }
  QCheckBox* superFastToggle() const { return superFast_; }
  QComboBox* audioBehaviorPicker() const { return audioBehavior_; }

 private:
  void render();

  SettingsStore store_;
  QCheckBox* openOnLogin_;
  QCheckBox* showInTaskbar_;
  SegmentedControl* appearance_;
  QCheckBox* useClipboard_;
  QCheckBox* copyToClipboard_;
  QCheckBox* preventSleep_;
  QCheckBox* superFast_;
  QComboBox* audioBehavior_;
  SettingsFollower follower_;
};
