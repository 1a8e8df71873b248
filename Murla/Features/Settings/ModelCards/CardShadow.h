#pragma once
// The soft shadow under a card widget, as a drop shadow would cast it: the card's shape (a rounded
// rectangle with its fill and outline) tinted, blurred and offset, painted under the card. The card's
// parent paints it before its children, from a blurred image made once per shape, shadow and sample size
// and stretched to each card's size (nine slices): painting a card needs no offscreen rendering and no
// blur. The shadow follows the card's geometry and visibility; the card owns this object.
//
// The shadow is cast by the card's background only, not by the text and icons on it. GUI thread only.
#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include "Murla/Features/SharedViews/ShapeShadow.h"

class QWidget;

class CardShadow : public QObject {
 public:
  using Look = ShapeShadow::Look;

  explicit CardShadow(QWidget* card);

  void setLook(const Look& look);
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  // Where the shadow is painted, in the parent's coordinates; empty while nothing is painted.
  QRect area() const;


 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow(QWidget* parent);
  void updateArea();
  void paint(QWidget* parent);
  const QPixmap& sample(QSize card) const;

  QWidget* card_;
  QPointer<QWidget> parent_;
  Look look_;
  bool enabled_ = true;
  QRect painted_;
};
