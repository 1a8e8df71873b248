#pragma once
// The "Hot Key" section: the dictation hotkey on a chip that records a new one when clicked, the sides
// of a modifier-only hotkey's modifiers, the double-tap options, and the shortest hold that counts for a
// modifier-only hotkey.
//
//   a hotkey with a key     chip, "Enable double-tap lock", "Use double-tap only" (inactive without the lock)
//   a modifier-only hotkey  chip, a side picker per modifier (not fn), "Enable double-tap lock", the hold
//
// The rows below the chip follow the saved hotkey, also while a new one is being recorded; the side
// pickers are hidden during a recording. GUI thread only.
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <vector>

#include "Murla/Features/Settings/Views/HotKeyChipRow.h"
#include "Murla/Features/Settings/Views/SettingsForm.h"

class HotKeySectionView : public FormSection {
 public:
  explicit HotKeySectionView(SettingsStore store, QWidget* parent = nullptr);

  HotKeyChipRow* chipRow() const { return chipRow_; }
  HotKeyView* chip() const { return chipRow_->chip(); }
  QWidget* sideControls() const { return sides_; }
  // The side picker of a kind, or null while it has none.
  SegmentedControl* sidePicker(Modifier::Kind kind) const;
  QLabel* sideCaption(Modifier::Kind kind) const;
  QCheckBox* doubleTapLockToggle() const { return doubleTapLock_; }
  QWidget* doubleTapOnlyRow() const { return doubleTapOnlyRow_; }
  QCheckBox* doubleTapOnlyToggle() const { return doubleTapOnly_; }
  QWidget* minimumKeyTimeRow() const { return minimumKeyTimeRow_; }
  QSlider* minimumKeyTimeSlider() const { return minimumKeyTime_; }
  QLabel* minimumKeyTimeLabel() const { return minimumKeyTimeLabel_; }

 private:
  struct SideBlock {
    Modifier::Kind kind;
    QLabel* caption;
    SegmentedControl* picker;
  };
  void render();
  void rebuildSides(const std::vector<Modifier::Kind>& kinds);

  SettingsStore store_;
  HotKeyChipRow* chipRow_;
  QWidget* sides_;
  std::vector<SideBlock> sideBlocks_;
  QCheckBox* doubleTapLock_;
  QWidget* doubleTapOnlyRow_;
  QCheckBox* doubleTapOnly_;
  QWidget* minimumKeyTimeRow_;
  QSlider* minimumKeyTime_;
  QLabel* minimumKeyTimeLabel_;
  SettingsFollower follower_;
};
