/*
 * Builds the Refine page once and then only switches parts of it on and off. The button sends an
 * action and touches no widget; the follower calls render() when the state changes, and render()
 * reads two separate things: whether Refine is on in the settings, and how the model's download
 * stands. The first picks the orb's status and either the button or the enabled mark, the second
 * the progress block or the error. Text and bar both take their progress through fractionDone(),
 * so they agree on odd values too.
 */
#include "Murla/Features/Onboarding/Views/RefineStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"

namespace {

using F = OnboardingFeature;

// A fraction in 0 … 1, anything else read as nothing done.
double fractionDone(double progress) { return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0; }

// A thin rounded bar: the track in white at 12 %, the done part in brand purple.
class ProgressBar : public QWidget {
 public:
  explicit ProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName("downloadBar");
    setFixedHeight(6);
  }
  void setFraction(double fraction) {
    // An exact comparison is enough to spare repaints: render() passes values through
    // fractionDone(), so no NaN comes here, which would never equal itself and would repaint each
    // time.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
  }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    painter.setBrush(Color::withOpacity(Qt::white, 0.12));
    painter.drawRoundedRect(track, radius, radius);
    // With nothing done only the track is drawn.
    if (fraction_ <= 0) return;
    QRectF done = track;
    // The done part is a share of the track's width: 0.29 of 400 pixels is 116. In a right-to-left
    // layout it keeps that width but grows from the right edge.
    done.setWidth(track.width() * fraction_);
    if (layoutDirection() == Qt::RightToLeft) done.moveRight(track.right());
    painter.setBrush(Color::brandPurple());
    // A very short done part gets a smaller horizontal radius: 2 pixels wide, it is rounded by 1
    // rather than by the track's 3.
    painter.drawRoundedRect(done, std::min(radius, done.width() / 2), radius);
  }

 private:
  double fraction_ = 0;
};

// The model card: darkSurface with rounded corners and no outline.
class ModelCard : public QWidget {
 public:
  explicit ModelCard(QWidget* parent) : QWidget(parent) {
    setObjectName("defaultModelCard");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(6);
    layout->addWidget(whiteText("Default model: Qwen 2.5 1.5B Instruct (4-bit, ~900 MB)", TextStyle::caption, 0.85,
                                this, QFont::DemiBold));
    auto* note = whiteText("Downloads in the background. You can change models any time in Settings → Refine.",
                           TextStyle::caption, 0.5, this);
    note->setWordWrap(true);
    layout->addWidget(note);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(card, Color::darkSurface());
  }
};

}  // namespace

// Gives a whole number from 0 to 100, rounded down so that 100 does not show early: 0.996 becomes
// 99.6 and then 99. NaN and the infinities give 0.
int downloadPercent(double progress) {
  // A hundredth in binary lies a little off: 0.29 × 100 is 28.999…; the nudge is far below one percent.
  return static_cast<int>(std::floor(fractionDone(progress) * 100 + 1e-9));
}

RefineStep::RefineStep(OnboardingStore store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), follower_(this, store_, [this] { render(); }) {
  setObjectName("refineStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  layout->addSpacing(4);

  auto* slot = new OrbSlot(80, 0, 2.2, true, this);
  orb_ = slot->orb();
  layout->addWidget(slot);

  layout->addWidget(whiteText("Refine cleans up your dictation", TextStyle::title3, 1, this, QFont::DemiBold), 0,
                    Qt::AlignHCenter);
  auto* description = whiteText(
      "A local LLM removes fillers, adds punctuation, executes commands like “make it bulleted,” and matches tone "
      "to the active app. Fully on-device.",
      TextStyle::subheadline, 0.6, this);
  description->setAlignment(Qt::AlignHCenter);
  description->setWordWrap(true);
  description->setFixedWidth(420);  // at its width the label takes the height its lines need
  layout->addWidget(description, 0, Qt::AlignHCenter);

  layout->addWidget(new ModelCard(this));

  // Starts empty; render() gives it text and shows it only after a failure. A hidden widget takes
  // no room in the layout, so the parts that come and go leave no gaps in the column.
  error_ = whiteText("", TextStyle::caption, 1, this);
  error_->setObjectName("downloadError");
  error_->setWordWrap(true);
  QPalette warm = error_->palette();
  warm.setColor(QPalette::WindowText, Color::warmOrange());
  error_->setPalette(warm);
  layout->addWidget(error_);

  // Text and bar share one parent, so a single setVisible() shows or hides them together.
  progress_ = new QWidget(this);
  progress_->setObjectName("downloadProgress");
  auto* progressLayout = new QVBoxLayout(progress_);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->setSpacing(6);
  progressText_ = whiteText("", TextStyle::caption, 0.7, progress_);
  progressLayout->addWidget(progressText_);
  bar_ = new ProgressBar(progress_);
  progressLayout->addWidget(bar_);
  layout->addWidget(progress_);

  enable_ = new StyledButton("Enable Refine + download default model", BrandPillButtonStyle{}, this);
  enable_->setObjectName("enableRefineButton");
  // Only sends the action: the button goes away when render() finds Refine on in the settings.
  connect(enable_, &QAbstractButton::clicked, this, [this] { store_.send(F::enableRefine{}); });
  layout->addWidget(enable_, 0, Qt::AlignHCenter);

  enabled_ = new QWidget(this);
  enabled_->setObjectName("refineEnabled");
  auto* enabledLayout = new QHBoxLayout(enabled_);
  enabledLayout->setContentsMargins(0, 0, 0, 0);
  enabledLayout->setSpacing(6);
  auto* check = new QLabel(enabled_);
  const int side = textPixelSize(TextStyle::callout) + 2;
  check->setPixmap(glyphIcon(Glyph::checkCircle, Color::brandGreen(), true).pixmap(side, side));
  enabledLayout->addWidget(check);
  auto* enabledText = whiteText("Refine enabled", TextStyle::callout, 1, enabled_, QFont::DemiBold);
  QPalette green = enabledText->palette();
  green.setColor(QPalette::WindowText, Color::brandGreen());
  enabledText->setPalette(green);
  enabledLayout->addWidget(enabledText);
  layout->addWidget(enabled_, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  // render() uses the orb, error, progress, button and enabled widgets without null checks, so the
  // first call waits until they are all made.
  render();
}

// The fraction as the bar holds it, already limited to 0 … 1, not the raw number in the state. The
// cast holds because the constructor makes bar_ a ProgressBar.
double RefineStep::progressFraction() const { return static_cast<ProgressBar*>(bar_)->fraction(); }

void RefineStep::render() {
  const F::State& state = store_.state();
  // Read afresh from the settings on each run, so a page made when Refine is already on starts
  // with the enabled mark and no button.
  const bool isEnabled = state.kivSettings.read([](const MurlaSettings& s) { return s.refine.isEnabled; });
  orb_->setStatus(isEnabled ? MurlaIndicatorView::Status::refining : MurlaIndicatorView::Status::idle);
  enable_->setVisible(!isEnabled);
  enabled_->setVisible(isEnabled);
  progress_->setVisible(state.isRefineModelDownloading);
  // Text and bar are set even while their block is hidden, so it holds the current value when it
  // appears.
  progressText_->setText(
      QStringLiteral("Downloading… %1%").arg(downloadPercent(state.refineModelDownloadProgress)));
  static_cast<ProgressBar*>(bar_)->setFraction(fractionDone(state.refineModelDownloadProgress));
  // An error still in the state stays hidden while a download runs. The text is read from the
  // optional only when failed is true, which includes has_value().
  const bool failed = !state.isRefineModelDownloading && state.refineModelDownloadError.has_value();
  error_->setText(failed ? QString::fromStdString(*state.refineModelDownloadError) : QString());
  error_->setVisible(failed);
}
