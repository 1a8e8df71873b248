/*
 * Paints a widget's shadow from a ready image and then the widget over it. setLook stores the
 * shadow's parameters and asks Qt for a new bounding area and a repaint; draw then takes the image
 * for that look and the source's rounded size from a cache that every effect shares, rendering it
 * only on a miss.
 */
#include "Murla/Features/SharedViews/ShapeShadowEffect.h"

#include <QHash>
#include <QPainter>
#include <cmath>

namespace {

struct ShadowKey {
  ShapeShadow::Look look;
  QSize size;
  bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0) {
  return qHashMulti(seed, key.size.width(), key.size.height(), key.look.cornerRadius, key.look.fill.rgba(),
                    key.look.outline.rgba(), key.look.outlineWidth, key.look.color.rgba(), key.look.blurRadius,
                    key.look.offset.x(), key.look.offset.y());
}

// The shadows of the few looks and sizes on screen. A press animation passes through looks seen once:
// past the limit the images start over.
const QImage& shadowImage(const ShapeShadow::Look& look, QSize size) {
  static QHash<ShadowKey, QImage> cache;
  constexpr qsizetype limit = 96;
  const ShadowKey key{look, size};
  auto found = cache.find(key);
  if (found == cache.end()) {
    // The 97th distinct key empties the cache and is then stored alone.
    if (cache.size() >= limit) cache.clear();
    found = cache.insert(key, ShapeShadow::render(look, size));
  }
  // This points into the cache: a later call that inserts or clears may invalidate it, so draw it
  // at once and do not keep it.
  return *found;
}

}  // namespace

ShapeShadowEffect::ShapeShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ShapeShadowEffect::setLook(const ShapeShadow::Look& look, qreal scale) {
  if (look == look_ && scale == scale_) return;
  look_ = look;
  scale_ = scale;
  updateBoundingRect();
  update();
}

QRectF ShapeShadowEffect::boundingRectFor(const QRectF& rect) const {
  if (look_.color.alpha() == 0) return rect;
  const int margin = ShapeShadow::blurMargin(look_);
  // For a 120 × 32 source at the origin, blur 24 and offset (0, 4), this gives 168 × 80 from (-24,
  // -20).
  return rect.united(rect.translated(look_.offset).adjusted(-margin, -margin, margin, margin));
}

void ShapeShadowEffect::draw(QPainter* painter) {
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  const QSize size = source.size().toSize();
  if (look_.color.alpha() > 0 && !size.isEmpty()) {
    // The image covers the shape moved by the offset, with the blur's margin all round (whole pixels).
    const QRectF cast = QRectF(source).translated(look_.offset);
    const int margin = ShapeShadow::blurMargin(look_);
    const QRect at = cast.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    painter->save();
    const QPointF centre = source.center();
    painter->translate(centre);
    painter->scale(scale_, scale_);
    painter->translate(-centre);
    painter->drawImage(at.topLeft(), shadowImage(look_, size));
    painter->restore();
  }
  // Outside the condition, since a widget without a shadow must still appear.
  drawSource(painter);
}
