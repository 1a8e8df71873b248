#pragma once
// Images of the orb's layers (the blurred discs and the mark), each painted once at the size it appears
// on screen and drawn from then on while its look stays the same: gradients are what a frame costs, and
// the idle orb shows the same few layers at every frame, only breathing and turning. A look becomes an
// image the second time it is drawn, so that looks that change at every frame (the glow following the
// input level while recording) are painted directly, as before, and fill no image. GUI thread only.
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <tuple>
#include <utility>

class OrbLayerCache {
 public:
  // Paints the layer into `painter` at `centre` (painter coordinates), taking a square of `side`:
  // `paint(painter, centre, side)` does it on the painter given, directly or into the image kept.
  // `look` names what else the layer depends on (its kind, blur and colour); the size it has on the
  // device (the painter's scale, the screen's pixel ratio) is part of the key by itself. The side is
  // rounded up to whole device pixels, so that a layer breathing by a few pixels reuses a few images.
  struct Look {
    int layer = 0;
    double blur = 0;
    std::uint32_t argb = 0;
  };
  using Paint = std::function<void(QPainter&, QPointF centre, qreal side)>;
  void draw(QPainter& painter, QPointF centre, qreal side, const Look& look, const Paint& paint);
  // Whether draw() with these arguments would copy an image already kept (and paint nothing).
  bool holds(const QPainter& painter, qreal side, const Look& look) const;

  // How many images were painted since the cache was made (for tests).
  int imagesPainted() const { return imagesPainted_; }

 private:
  using Key = std::tuple<int, int, int, std::uint32_t>;  // layer, device side, blur in 1/8 px, colour
  // The key of a layer of `side` drawn by `painter`, and the painter's scale to the device (0: nothing to draw).
  static std::pair<Key, qreal> keyOf(const QPainter& painter, qreal side, const Look& look);
  std::map<Key, QImage> images_;
  std::set<Key> seen_;
  int imagesPainted_ = 0;
};
