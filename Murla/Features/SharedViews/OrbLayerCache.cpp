#include "Murla/Features/SharedViews/OrbLayerCache.h"

#include <cmath>

namespace {
// Enough for the breath of every status's layers at two scales; past it the images start over.
constexpr std::size_t maxImages = 64;
}  // namespace

void OrbLayerCache::draw(QPainter& painter, QPointF centre, qreal side, const Look& look, const Paint& paint) {
  const QTransform device = painter.deviceTransform();
  const qreal scale = std::hypot(device.m11(), device.m12());  // rotation keeps it; the pixel ratio is in it
  if (side <= 0 || scale <= 0) return;
  const int pixels = static_cast<int>(std::ceil(side * scale - 1e-6));
  const qreal drawn = pixels / scale;  // the side the image covers, within a device pixel of `side`
  const Key key{look.layer, pixels, static_cast<int>(std::lround(look.blur * 8)), look.argb};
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
