#pragma once
// The "Sound" section: the sound-effect switch and the volume.
//
// The section writes volumes between 0 and 0.2; its slider runs over 0 … 1000 for that range, and the
// percentage shows the stored volume as a share of 0.2. A stored volume outside the range shows clamped
// (the slider at its end, "100%") and is left alone until the slider is moved. Every slider step the
// user makes (drag, keys, clicks on the groove) sends one setSoundEffectsVolume.
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QString>

#include "Murla/Features/Settings/Views/SettingsForm.h"

namespace SoundVolume {
constexpr double full = 0.2;     // the loudest volume the section writes
constexpr int sliderSteps = 1000;
int sliderPosition(double volume);
double volumeForSlider(int position);
QString percentText(double volume);  // "50%"
}  // namespace SoundVolume

class SoundSectionView : public FormSection {
 public:
  explicit SoundSectionView(SettingsStore store, QWidget* parent = nullptr);

  QCheckBox* enabledToggle() const { return enabled_; }
  QSlider* volumeSlider() const { return slider_; }
  QLabel* percentLabel() const { return percent_; }

 private:
  void render();

  SettingsStore store_;
  QCheckBox* enabled_;
  QLabel* percent_;
  QSlider* slider_;
  SettingsFollower follower_;
};
