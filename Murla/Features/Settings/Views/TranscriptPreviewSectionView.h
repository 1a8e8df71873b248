#pragma once
// The "Transcript Preview" section: the floating preview panel, review before paste, the live preview
// and the preview's text size.
//
// The live preview row is inactive while the panel is off; the text size row while both the panel and
// review are off. An inactive row keeps showing its stored value.
#include <QCheckBox>

#include "Murla/Features/Settings/Views/SettingsForm.h"

class TranscriptPreviewSectionView : public FormSection {
 public:
  explicit TranscriptPreviewSectionView(SettingsStore store, QWidget* parent = nullptr);

  QCheckBox* previewPanelToggle() const { return panel_; }
  QCheckBox* reviewToggle() const { return review_; }
  QCheckBox* livePreviewToggle() const { return live_; }
  SegmentedControl* textSizePicker() const { return size_; }
  QWidget* livePreviewRow() const { return liveRow_; }
  QWidget* textSizeRow() const { return sizeRow_; }

 private:
  void render();

  SettingsStore store_;
  QCheckBox* panel_;
  QCheckBox* review_;
  QCheckBox* live_;
  SegmentedControl* size_;
  QWidget* liveRow_ = nullptr;
  QWidget* sizeRow_ = nullptr;
  SettingsFollower follower_;
};
