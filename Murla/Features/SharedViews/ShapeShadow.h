#pragma once
// The shadow a drop shadow effect casts from a rounded rectangle (a card, a capsule button): the shape with
// its fill and outline, tinted, blurred and offset. Made by that effect itself, once per look and size, so
// that what paints it afterwards (CardShadow, ShapeShadowEffect) looks as the effect would. GUI thread only.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

struct ShapeShadow {
  struct Look {
    qreal cornerRadius = 0;
    QColor fill;      // the shape's
    QColor outline;   // and its outline, drawn centred on the shape's edge
    qreal outlineWidth = 1;
    QColor color;     // the shadow's
    qreal blurRadius = 0;
    QPointF offset;
    bool operator==(const Look&) const = default;
  };

  // How far the blur reaches beyond the shape, in whole pixels.
  static int blurMargin(const Look& look);
  // The shadow of a shape of this size: an image of the shape's rectangle moved by the offset, with the
  // blur's margin all round.
  static QImage render(const Look& look, QSize shape);
};
