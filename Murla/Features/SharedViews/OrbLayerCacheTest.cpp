#include "Murla/Features/SharedViews/OrbLayerCache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cstdlib>

#include "TestSupport/ImageDifference.h"

namespace {

// A blurred disc filling the square it is given, in one colour.
OrbLayerCache::Paint disc(QColor color) {
  return [color](QPainter& p, QPointF at, qreal side) {
    QRadialGradient gradient(at, side / 2);
    gradient.setColorAt(0.6, color);
    gradient.setColorAt(1, Qt::transparent);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(at, side / 2, side / 2);
  };
}

// One frame: the layer drawn through the cache, at `scale` times, turned by `degrees`.
QImage frame(OrbLayerCache& cache, qreal side, QColor color, qreal scale = 1, qreal degrees = 0) {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.translate(60, 60);
  painter.scale(scale, scale);
  painter.rotate(degrees);
  cache.draw(painter, {0, 0}, side, {.layer = 1, .blur = 4, .argb = color.rgba()}, disc(color));
  return image;
}

TEST(OrbLayerCacheTest, AFrameFromTheImageLooksAsOnePaintedDirectly) {
  OrbLayerCache cache;
  const QImage direct = frame(cache, 80, QColor(120, 60, 220));
  const QImage kept = frame(cache, 80, QColor(120, 60, 220));
  ASSERT_EQ(cache.imagesPainted(), 1);
  EXPECT_LE(largestChannelDifference(direct, kept), 8);
  // Turned, as the mark is: the image turns with the painter.
  EXPECT_LE(largestChannelDifference(frame(cache, 80, QColor(120, 60, 220), 1, 90), kept), 8);
}

// The idle orb repeats its looks: each is painted into an image once. What the layer depends on (its
// colour, its side on the device, the painter's scale) makes another image; a look that changes at
// every frame is painted directly and fills none.
TEST(OrbLayerCacheTest, EachLookIsPaintedIntoAnImageOnce) {
  OrbLayerCache cache;
  for (int i = 0; i < 10; ++i) frame(cache, 80, Qt::magenta);
  EXPECT_EQ(cache.imagesPainted(), 1);
  for (int i = 0; i < 10; ++i) frame(cache, 80, Qt::magenta, 1, i * 36.0);
  EXPECT_EQ(cache.imagesPainted(), 1) << "turning needs no other image";
  for (int i = 0; i < 3; ++i) {
    frame(cache, 80, Qt::blue);
    frame(cache, 90, Qt::magenta);
    frame(cache, 80, Qt::magenta, 1.5);
  }
  EXPECT_EQ(cache.imagesPainted(), 4);
  for (int i = 0; i < 20; ++i) frame(cache, 20 + i, Qt::green);
  EXPECT_EQ(cache.imagesPainted(), 4);
}

}  // namespace
