#pragma once
// A drop shadow under a widget whose shape is a rounded rectangle (a card, a capsule button), drawn as
// part of the widget's own painting (so over whatever its parent painted, and outside its rectangle) from
// a shadow image made once per look and size: the drop shadow effect instead renders the widget
// offscreen and blurs it at every paint. The image is what that effect casts from the shape
// (ShapeShadow::render), so the two look the same. Scale shrinks or grows the shadow about the widget's
// centre, as a widget painting itself scaled casts it. GUI thread only.
#include <QGraphicsEffect>

#include "Murla/Features/SharedViews/ShapeShadow.h"

class ShapeShadowEffect : public QGraphicsEffect {
 public:
  explicit ShapeShadowEffect(QObject* parent = nullptr);

  void setLook(const ShapeShadow::Look& look, qreal scale = 1);
  const ShapeShadow::Look& look() const { return look_; }

  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  ShapeShadow::Look look_;
  qreal scale_ = 1;
};
