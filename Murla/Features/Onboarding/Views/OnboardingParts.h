#pragma once
// What the onboarding's sheet and pages share: the onboarding's store they hold, the follower that redraws
// a page when its state or the settings change, two-line text pairs, plain capsule buttons, a symbol
// filled with the brand gradient, and a slot that shows the orb larger than the room it takes.
// Everything is drawn for the sheet's dark background. GUI thread only.
#include <QAbstractButton>
#include <QBrush>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "Murla/Features/Onboarding/OnboardingFeature.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "MurlaCore/Store/Store.h"

using OnboardingStore = StoreView<OnboardingFeature::State, OnboardingFeature::Action>;

// Calls render after every change of the store and of the shared settings (those arrive on any thread;
// render runs on the GUI thread). Keep it as long as the view.
class OnboardingFollower {
 public:
  OnboardingFollower(QObject* context, const OnboardingStore& store, std::function<void()> render);

 private:
  std::vector<Subscription> subscriptions_;
};

// A title (subheadline, semibold, white) over a detail (caption, white at 55 %), 2 px apart, leading.
QWidget* textPair(const QString& title, const QString& detail, QWidget* parent = nullptr);

// A button drawn only by its label on a capsule: an optional fill (a colour or a gradient brush over the
// capsule) and an optional 1 px outline.
class CapsuleButton : public QAbstractButton {
 public:
  struct Look {
    TextStyle style = TextStyle::caption;
    QFont::Weight weight = QFont::Normal;
    QColor label = Qt::white;
    int paddingX = 14, paddingY = 6;
    bool brandFill = false;  // the brand gradient
    QColor fill;             // invalid: no fill (unless brandFill)
    QColor outline;          // invalid: no outline
  };
  CapsuleButton(const QString& title, Look look, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont labelFont() const;
  Look look_;
};

// A symbol painted with the brand gradient, side × side, in a frame width wide.
class BrandGlyph : public QWidget {
 public:
  BrandGlyph(Glyph glyph, int side, int width, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  int side_;
};

// Takes height + bottomPadding px in a layout and shows the orb centred on the height, magnified and free
// to spill over its neighbours and the page's edges: the orb is drawn on the sheet that holds the slot
// (or the slot's parent outside a sheet), below everything else there, and lets the mouse through. On the
// sheet's plain colour and clear of the content around it, the orb is drawn over that content instead,
// and its frames repaint nothing else.
// The orb's mark is 34 px (42 px while refining) before magnification, and it moves at 15 frames a second:
// its breath and turn are slow, and its fastest point (a bar's tip, refining, magnified) moves under a
// pixel a frame at that rate.
class OrbSlot : public QWidget {
 public:
  static constexpr double baseSize = 34, activeSize = 42;
  static constexpr int framesPerSecond = 15;

  // refines: whether the orb may show the refining status (which needs more room).
  OrbSlot(int height, int bottomPadding, double magnification, bool refines, QWidget* parent);
  ~OrbSlot() override;
  MurlaIndicatorView* orb() const { return orb_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void place();
  bool meetsContent(QWidget* canvas, const QRect& frame) const;
  QPointer<MurlaIndicatorView> orb_;  // a child of the sheet, which may go first
  int bottomPadding_;
};
