/*
 * Builds the sheet's fixed frame once and swaps the page inside it as the step changes. Continue
 * and Back work out a neighbouring step and hand it to goTo, which has showPage replace the page
 * and set the footer to match, then runs the fade over the result. Return and Escape click those
 * same buttons, so keys and mouse share one path. The pages get the same store as the sheet, while
 * the step stays in step_ and is lost with the view.
 */
#include "Murla/Features/Onboarding/Views/OnboardingView.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "Murla/Features/Onboarding/Views/PermissionsStep.h"
#include "Murla/Features/Onboarding/Views/RefineStep.h"
#include "Murla/Features/Onboarding/Views/WelcomeStep.h"
#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

using F = OnboardingFeature;
constexpr qreal sheetCornerRadius = OnboardingView::cornerRadius;

// Covers a new page with the sheet's background and lets it go, so the page fades in. It lies over the
// page area on the sheet, above everything there (the page's orb may be raised over the page).
class PageFade : public QWidget {
 public:
  PageFade(QWidget* pageArea, QWidget* sheet) : QWidget(sheet), pageArea_(pageArea) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  // Runs for each value of the animation. The geometry is taken anew so the fade follows the
  // layout, and it is raised again because the page's orb may have been raised since the last
  // frame. At 0 it hides, leaving nothing over the page.
  void setOpacity(qreal opacity) {
    opacity_ = opacity;
    setGeometry(pageArea_->geometry());
    raise();
    setVisible(opacity > 0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Color::withOpacity(Color::darkBackground(), opacity_));
  }

 private:
  QWidget* pageArea_;
  qreal opacity_ = 0;
};

}  // namespace

// The bounds end the navigation at both sides: one past refine is 3 and one before welcome is -1,
// and both give no step, so the caller stays where it is.
std::optional<OnboardingView::Step> OnboardingView::stepFromRawValue(int value) {
  if (value < 0 || value >= stepCount) return std::nullopt;
  return static_cast<Step>(value);
}

// The page area, labels and buttons must all exist before showPage at the end, which fills or
// toggles them. Calling showPage directly instead of goTo shows the first page without a fade.
OnboardingView::OnboardingView(OnboardingStore store, QWidget* parent, Step step)
    : QWidget(parent), store_(std::move(store)), step_(step) {
  setObjectName("onboardingSheet");
  setFixedSize(size);
  setPalette(darkAppearancePalette(palette()));
  // A click on a bare part of the sheet gives it the focus, which keeps the shortcuts below within
  // reach.
  setFocusPolicy(Qt::StrongFocus);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(24, 18, 24, 18);
  indicator_ = whiteText("", TextStyle::caption, 0.6, this);
  indicator_->setObjectName("stepIndicator");
  header->addWidget(indicator_);
  header->addStretch(1);
  skip_ = new CapsuleButton("Skip", {.style = TextStyle::caption,
                                     .label = Color::withOpacity(Qt::white, 0.6),
                                     .paddingX = 14,
                                     .paddingY = 6,
                                     .outline = Color::withOpacity(Qt::white, 0.12)},
                            this);
  skip_->setObjectName("skipButton");
  header->addWidget(skip_);
  layout->addLayout(header);

  pageArea_ = new QWidget(this);
  auto* pageLayout = new QVBoxLayout(pageArea_);
  pageLayout->setContentsMargins(32, 0, 32, 0);
  pageLayout->setSpacing(0);
  layout->addWidget(pageArea_, 1);
  fade_ = new PageFade(pageArea_, this);
  fadeAnimation_ = new QVariantAnimation(this);
  // The value is the opacity of the cover, not of the page: 1 hides the new page, 0 reveals it.
  // With this easing it is 0.5 after 125 ms of the 250.
  fadeAnimation_->setStartValue(1.0);
  fadeAnimation_->setEndValue(0.0);
  fadeAnimation_->setDuration(250);
  fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fadeAnimation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { static_cast<PageFade*>(fade_)->setOpacity(value.toReal()); });

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(24, 24, 24, 24);
  footer->setSpacing(12);
  // Holds 60 px at the left of the footer on the first step, where Back is hidden.
  backSpace_ = new QWidget(this);
  backSpace_->setFixedWidth(60);
  footer->addWidget(backSpace_);
  back_ = new CapsuleButton("Back", {.style = TextStyle::callout,
                                     .label = Color::withOpacity(Qt::white, 0.7),
                                     .paddingX = 18,
                                     .paddingY = 10,
                                     .fill = Color::darkSurface(),
                                     .outline = Color::darkHairline()},
                            this);
  back_->setObjectName("backButton");
  footer->addWidget(back_);
  footer->addStretch(1);
  continue_ = new StyledButton("Continue", BrandPillButtonStyle{}, this);
  continue_->setObjectName("continueButton");
  footer->addWidget(continue_);
  done_ = new StyledButton("Done", BrandPillButtonStyle{}, this);
  done_->setObjectName("doneButton");
  footer->addWidget(done_);
  layout->addLayout(footer);

  connect(skip_, &QAbstractButton::clicked, this, [this] { store_.send(F::completeFirstRun{}); });
  connect(done_, &QAbstractButton::clicked, this, [this] { store_.send(F::completeFirstRun{}); });
  connect(continue_, &QAbstractButton::clicked, this, [this] {
    if (auto next = stepFromRawValue(static_cast<int>(step_) + 1)) goTo(*next);
  });
  connect(back_, &QAbstractButton::clicked, this, [this] {
    if (auto previous = stepFromRawValue(static_cast<int>(step_) - 1)) goTo(*previous);
  });

  // Return is the default action, Escape the cancel action, wherever the focus is inside the sheet.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* defaultAction = new QShortcut(QKeySequence(key), this);
    // The shortcut works only while the focus is on the sheet or a widget inside it, which is why
    // showPage takes care not to lose the focus.
    defaultAction->setContext(Qt::WidgetWithChildrenShortcut);
    connect(defaultAction, &QShortcut::activated, this, [this] {
      (step_ == Step::refine ? done_ : continue_)->click();
    });
  }
  auto* cancelAction = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  cancelAction->setContext(Qt::WidgetWithChildrenShortcut);
  connect(cancelAction, &QShortcut::activated, this, [this] {
    if (back_->isVisible()) back_->click();
  });

  showPage();
}

void OnboardingView::setStepAnimationDuration(std::chrono::milliseconds duration) {
  fadeAnimation_->setDuration(static_cast<int>(duration.count()));
}

bool OnboardingView::isAnimatingStep() const { return fadeAnimation_->state() == QAbstractAnimation::Running; }

void OnboardingView::goTo(Step step) {
  step_ = step;
  showPage();
  if (fadeAnimation_->duration() > 0) {
    // Starting a running animation does nothing, so it is stopped first: a second step within the
    // fade then begins again from a fully covered page. With a duration of 0 the fade is left out.
    fadeAnimation_->stop();
    fadeAnimation_->start();
  }
}

void OnboardingView::showPage() {
  // Asked before the old page is deleted, as a focused control on it would take the answer with
  // it. When the focus is elsewhere or nowhere, as it may be during construction, the sheet does
  // not grab it.
  QWidget* focus = QApplication::focusWidget();
  const bool focusInside = focus == this || isAncestorOf(focus);
  // Steps change from the footer's buttons, which are not part of the page, so the old page can go
  // at once and never shares the layout with the new one. On the first call this deletes null.
  delete page_;
  switch (step_) {
    case Step::welcome: page_ = new WelcomeStep(store_, pageArea_); break;
    case Step::permissions: page_ = new PermissionsStep(store_, pageArea_); break;
    case Step::refine: page_ = new RefineStep(store_, pageArea_); break;
  }
  pageArea_->layout()->addWidget(page_);
  // A child added to a parent that is already visible starts hidden, so it needs an explicit show.
  page_->show();

  indicator_->setText(QStringLiteral("Step %1 of %2").arg(static_cast<int>(step_) + 1).arg(stepCount));
  MurlaLog::app().info("Onboarding at step %d of %d", static_cast<int>(step_) + 1, stepCount);
  // Back and its spacer swap places, as do Continue and Done, so one of each pair is shown at a
  // time. On permissions (1) that is Back and Continue.
  const bool hasBack = stepFromRawValue(static_cast<int>(step_) - 1).has_value();
  backSpace_->setVisible(!hasBack);
  back_->setVisible(hasBack);
  continue_->setVisible(step_ != Step::refine);
  done_->setVisible(step_ == Step::refine);
  // A button that had the focus may have gone with the old page or been hidden: keep the keys here.
  if (focusInside && !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

// The corners outside the rounded shape stay unpainted, so the dimmed cover and the shadow behind
// the sheet show through there.
void OnboardingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.addRoundedRect(QRectF(rect()), sheetCornerRadius, sheetCornerRadius);
  painter.fillPath(sheet, Color::darkBackground());
}
