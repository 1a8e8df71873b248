#include "Murla/Features/Settings/ModelCards/StarRatingView.h"

#include <algorithm>
#include <QPainter>

#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {
// The system grey, at half opacity, for empty marks.
QColor emptyMarkColor() { return QColor(142, 142, 147, 128); }
}  // namespace

StarRatingView::StarRatingView(int filled, int max, QWidget* parent)
    : QWidget(parent), filled_(filled), max_(std::max(0, max)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StarRatingView::setRating(int filled, int max) {
  max = std::max(0, max);
  if (filled == filled_ && max == max_) return;
  const bool resized = max != max_;
  filled_ = filled;
  max_ = max;
  if (resized) updateGeometry();
  update();
}

QRect StarRatingView::markRect(int index) const {
  const int top = (height() - markSize) / 2;
  return QRect(index * (markSize + spacing), top, markSize, markSize);
}

QSize StarRatingView::sizeHint() const {
  if (max_ == 0) return QSize(0, 0);
  return QSize(max_ * markSize + (max_ - 1) * spacing, markSize);
}

void StarRatingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (int i = 0; i < max_; ++i) {
    const bool solid = i < filled_;
    paintGlyph(painter, solid ? Glyph::circleFill : Glyph::radioOff, markRect(i),
               solid ? Color::brandBlue() : emptyMarkColor());
  }
}
