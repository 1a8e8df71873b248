#pragma once
// The onboarding's first page: the orb, a heading and the three things Murla does. It reads nothing of
// the store and sends nothing. GUI thread only.
#include <QString>
#include <QWidget>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"

class MurlaIndicatorView;

class WelcomeStep : public QWidget {
 public:
  explicit WelcomeStep(OnboardingStore store, QWidget* parent = nullptr);

  MurlaIndicatorView* orb() const { return orb_; }
  // The detail of the third feature row: the maker's web domain between its two fixed parts.
  static QString makerDetail();

 private:
  OnboardingStore store_;
  MurlaIndicatorView* orb_;
};
