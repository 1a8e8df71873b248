#include "Murla/Features/SharedViews/ShapeShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

int ShapeShadow::blurMargin(const Look& look) { return static_cast<int>(std::ceil(look.blurRadius)); }

QImage ShapeShadow::render(const Look& look, QSize card) {
  // The drop shadow effect itself blurs the shape, cast far enough aside that the shape does not cover it.
  const int margin = blurMargin(look);
  const QRectF shape{QPointF(), QSizeF(card)};
  const qreal w = look.outlineWidth;
  QPainterPath path;
  path.addRoundedRect(shape.adjusted(w / 2, w / 2, -w / 2, -w / 2), look.cornerRadius, look.cornerRadius);
  QGraphicsScene scene;
  auto* item = scene.addPath(path, QPen(look.outline, w), look.fill);
  auto* effect = new QGraphicsDropShadowEffect;
  effect->setColor(look.color);
  effect->setBlurRadius(look.blurRadius);
  const QPointF aside(card.width() + 4 * margin + 8, look.offset.y());
  effect->setOffset(aside.x() + look.offset.x(), look.offset.y());
  item->setGraphicsEffect(effect);
  const QRectF cast = shape.translated(aside.x() + look.offset.x(), look.offset.y())
                          .adjusted(-margin, -margin, margin, margin);
  // The scene draws the effect only with its item in view: the whole scene, then the shadow's part.
  const QRect all = shape.united(cast).toAlignedRect();
  scene.setSceneRect(all);
  QImage image(all.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  scene.render(&painter, QRectF(image.rect()), all);
  painter.end();
  return image.copy(cast.toAlignedRect().translated(-all.topLeft()));
}
