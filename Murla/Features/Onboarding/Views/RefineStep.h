#pragma once
// The onboarding's third page: what Refine does, the default in-process model, and the button that turns
// Refine on and fetches that model. While a refine model download runs (whichever started it) the page
// shows its progress; after a failed one, the failure's text under the model card. Once Refine is on
// the button gives way to "Refine enabled" and the orb refines. GUI thread only.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"

class MurlaIndicatorView;

// The whole percent of a download's progress, never rounded up (0.996 is 99 %), exact for fractions
// given in hundredths (0.29 is 29 %); 0 for a value that is not a finite number, at most 100.
int downloadPercent(double progress);

class RefineStep : public QWidget {
 public:
  explicit RefineStep(OnboardingStore store, QWidget* parent = nullptr);

  MurlaIndicatorView* orb() const { return orb_; }
  QAbstractButton* enableButton() const { return enable_; }
  QWidget* enabledLabel() const { return enabled_; }
  QWidget* progressBlock() const { return progress_; }
  QLabel* progressText() const { return progressText_; }
  // The bar's filled fraction, 0 … 1.
  double progressFraction() const;
  QLabel* errorText() const { return error_; }

 private:
  void render();

  OnboardingStore store_;
  MurlaIndicatorView* orb_;
  QWidget* progress_;
  QLabel* progressText_;
  QWidget* bar_;
  QLabel* error_;
  QAbstractButton* enable_;
  QWidget* enabled_;
  OnboardingFollower follower_;
};
