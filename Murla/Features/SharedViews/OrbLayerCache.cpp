#include "Murla/Features/SharedViews/OrbLayerCache.h"

#include <cmath>

namespace {
// Enough for the breath of every status's layers at two scales; past it the images start over.
constexpr std::size_t maxImages = 64;
}  // namespace

std::pair<OrbLayerCache::Key, qreal> OrbLayerCache::keyOf(const QPainter& painter, qreal side, const Look& look) {
  const QTransform device = painter.deviceTransform();
  const qreal scale = std::hypot(device.m11(), device.m12());  // rotation keeps it; the pixel ratio is in it
  if (side <= 0 || scale <= 0) return {Key{}, 0};
  const int pixels = static_cast<int>(std::ceil(side * scale - 1e-6));
  return {Key{look.layer, pixels, static_cast<int>(std::lround(look.blur * 8)), look.argb}, scale};
}

bool OrbLayerCache::holds(const QPainter& painter, qreal side, const Look& look) const {
  const auto [key, scale] = keyOf(painter, side, look);
  return scale <= 0 || images_.contains(key);
}

void OrbLayerCache::draw(QPainter& painter, QPointF centre, qreal side, const Look& look, const Paint& paint) {
  const auto [key, scale] = keyOf(painter, side, look);
  if (scale <= 0) return;
  const int pixels = std::get<1>(key);
  const qreal drawn = pixels / scale;  // the side the image covers, within a device pixel of `side`
  auto found = images_.find(key);
  if (found == images_.end()) {
    if (seen_.insert(key).second) {
      paint(painter, centre, drawn);
      if (seen_.size() > 4 * maxImages) seen_.clear();
      return;
    }
    if (images_.size() >= maxImages) images_.clear();
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter layer(&image);
    layer.setRenderHints(painter.renderHints());
    layer.scale(scale, scale);
    paint(layer, QPointF(drawn / 2, drawn / 2), drawn);
    layer.end();
    ++imagesPainted_;
    found = images_.emplace(key, std::move(image)).first;
  }
  painter.drawImage(QRectF(centre.x() - drawn / 2, centre.y() - drawn / 2, drawn, drawn), found->second);
}
