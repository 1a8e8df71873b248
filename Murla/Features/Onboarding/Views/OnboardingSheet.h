#pragma once
// Presents the onboarding sheet over a window's content for as long as the first run is not completed
// ("hasCompletedFirstRun" false): a cover over the whole host, with the sheet centred on it. The host's
// other children are disabled while the cover is up, so clicks and keys reach only the sheet; they are
// enabled again when it goes, and the keyboard focus, which was the sheet's, goes to the first control
// of the host that Tab would reach.
//
//   flag false --> cover with a new sheet at its first step
//   flag true  --> the cover and sheet are removed (the sheet's step is gone with them)
//
// Nothing here completes the first run: only the sheet's Skip and Done do. Hiding or closing the host's
// window keeps the sheet at its step. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"

class OnboardingView;

class OnboardingSheet : public QObject {
 public:
  OnboardingSheet(OnboardingStore store, QWidget* host);
  ~OnboardingSheet() override;

  // The sheet while it is presented; null otherwise.
  OnboardingView* view() const;
  // The widget laid over the host while the sheet is presented; null otherwise.
  QWidget* cover() const { return cover_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void present();
  void dismiss();
  void disable(QWidget* widget);
  static void focusFirstOf(QWidget* host);

  OnboardingStore store_;
  QPointer<QWidget> host_;
  QPointer<QWidget> cover_;
  std::vector<QPointer<QWidget>> disabled_;  // the host's children this sheet disabled
  OnboardingFollower follower_;
};
