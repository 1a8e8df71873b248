/*
 * Shows the stored sound settings and sends the user's changes back to the store. render() copies
 * the stored values into the switch, the slider and the percentage, while the handlers connected
 * in the constructor turn user input into store actions and leave the label to the next render.
 * The free functions convert between a volume, a slider position and the text.
 */
#include "Murla/Features/Settings/Views/SoundSectionView.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace SoundVolume {

int sliderPosition(double volume) {
  const double share = std::clamp(volume / full, 0.0, 1.0);
  return static_cast<int>(std::lround(share * sliderSteps));
}

double volumeForSlider(int position) {
  // Positions per unit of volume is a whole number, so one division gives the step's own decimal value
  // (910 -> 0.182, where a share times `full` would store 0.18200000000000002).
  const double positionsPerUnit = std::round(sliderSteps / full);
  return std::clamp(static_cast<double>(position) / positionsPerUnit, 0.0, full);
}

QString percentText(double volume) {
  const double share = volume / full;
  const double percent = share >= 1 ? 100 : std::max(share, 0.0) * 100;
  return QString::number(std::lround(percent)) + QLatin1Char('%');  // lround: halves away from zero
}

}  // namespace SoundVolume

SoundSectionView::SoundSectionView(SettingsStore store, QWidget* parent)
    : FormSection("Sound", parent),
      store_(std::move(store)),
      enabled_(new QCheckBox("Sound Effects", this)),
      percent_(textLabel({}, TextStyle::body, true, this)),
      slider_(new QSlider(Qt::Horizontal, this)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("soundSection");
  enabled_->setObjectName("soundEffectsToggle");
  percent_->setObjectName("volumePercent");
  slider_->setObjectName("volumeSlider");
  slider_->setRange(0, SoundVolume::sliderSteps);
  // One arrow key press moves 10 of 1000 positions, one percentage point; a page step moves ten.
  slider_->setSingleStep(10);
  slider_->setPageStep(100);
  slider_->setTickPosition(QSlider::NoTicks);
  slider_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont digits = percent_->font();
  digits.setStyleHint(QFont::Monospace);
  digits.setFamily("monospace");
  percent_->setFont(digits);

  addRow(iconRow(Glyph::speaker, enabled_));
  addRow(column({line({textLabel("Volume", TextStyle::body), nullptr, percent_}, 8), slider_}, 8));

  // clicked comes from the user and not from setChecked, so rendering a stored value sends
  // nothing.
  connect(enabled_, &QCheckBox::clicked, this,
          [this](bool on) { store_.send(SettingsFeature::setSoundEffectsEnabled{on}); });
  // actionTriggered comes from the user only; sliderPosition() already holds the new position.
  connect(slider_, &QSlider::actionTriggered, this, [this](int) {
    store_.send(SettingsFeature::setSoundEffectsVolume{SoundVolume::volumeForSlider(slider_->sliderPosition())});
  });
  follower_.renderNow();
}

void SoundSectionView::render() {
  const MurlaSettings settings = store_.state().kivSettings.get();
  setCheckedQuietly(enabled_, settings.soundEffectsEnabled);
  slider_->setEnabled(settings.soundEffectsEnabled);
  const QString percent = SoundVolume::percentText(settings.soundEffectsVolume);
  if (percent_->text() != percent) percent_->setText(percent);
  // While the user holds the handle its position is left alone, so a render cannot pull it away;
  // the percentage above still follows the store.
  if (!slider_->isSliderDown()) {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(SoundVolume::sliderPosition(settings.soundEffectsVolume));
  }
}
