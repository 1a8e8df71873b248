#include "Murla/Features/Settings/ModelCards/StarRatingView.h"

#include <algorithm>
#include <QPainter>
#include <QPen>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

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
    if (i < filled_) {
      paintGlyph(painter, Glyph::circleFill, markRect(i), Color::brandBlue());
      continue;
    }
    // An empty mark is a ring in the colour of a control's edge, 1.2 px wide so that at this size some of
    // its pixels are wholly covered and it stands out by 3:1 (the ring glyph, scaled down, is a faint hairline).
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(controlOutlineColor(palette()), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(markRect(i)).adjusted(0.6, 0.6, -0.6, -0.6));
    painter.restore();
  }
}
