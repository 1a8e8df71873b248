#pragma once
// The first-run sheet: 600 × 540, always dark. A header with "Step n of 3" and Skip, the page of the
// current step, and a footer with Back (from the second step) and Continue, or Done on the last step.
//
//   welcome --Continue--> permissions --Continue--> refine
//           <---Back----              <---Back-----
//
// Return presses Continue or Done, Escape presses Back (and does nothing on the first step). Moving
// between steps sends nothing; the step lives only in this view and each page is built afresh when its
// step comes. The sheet ends the first run in one way: Skip (any step) and Done send completeFirstRun.
// It never closes itself; whoever shows it closes it once the first run is completed
// (OnboardingSheet). A new page fades in over 0.25 s. GUI thread only.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <chrono>
#include <optional>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"

class QVariantAnimation;

class OnboardingView : public QWidget {
 public:
  enum class Step { welcome = 0, permissions = 1, refine = 2 };
  static constexpr int stepCount = 3;
  static constexpr QSize size{600, 540};
  static constexpr int cornerRadius = 12;  // the sheet is filled with Color::darkBackground() inside them
  // The step of a raw value 0, 1 or 2; none for any other.
  static std::optional<Step> stepFromRawValue(int value);

  explicit OnboardingView(OnboardingStore store, QWidget* parent = nullptr, Step step = Step::welcome);

  QSize sizeHint() const override { return size; }
  QSize minimumSizeHint() const override { return size; }

  Step step() const { return step_; }
  // The page of the current step: a WelcomeStep, PermissionsStep or RefineStep.
  QWidget* page() const { return page_; }
  QLabel* stepIndicator() const { return indicator_; }
  QAbstractButton* skipButton() const { return skip_; }
  QAbstractButton* backButton() const { return back_; }
  QAbstractButton* continueButton() const { return continue_; }
  QAbstractButton* doneButton() const { return done_; }
  // 0 shows a new page at once (tests and benchmarks).
  void setStepAnimationDuration(std::chrono::milliseconds duration);
  bool isAnimatingStep() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void goTo(Step step);
  void showPage();

  OnboardingStore store_;
  Step step_;
  QLabel* indicator_;
  QAbstractButton* skip_;
  QWidget* pageArea_;
  QWidget* page_ = nullptr;
  QWidget* fade_;
  QVariantAnimation* fadeAnimation_;
  QWidget* backSpace_;
  QAbstractButton* back_;
  QAbstractButton* continue_;
  QAbstractButton* done_;
};
