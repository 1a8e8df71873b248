/*
 * Draws a ring whose arc comes either from a stored fraction or from an angle that a timer
 * advances. The setters store state and request a repaint, and paintEvent reads that state. The
 * timer is started and stopped in updateTurning alone, which runs whenever the mode or the
 * visibility may have changed.
 */
#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"

#include <algorithm>
#include <QPainter>

#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {
constexpr qreal lineWidth = 2.5;
constexpr int turnStepMs = 50;
constexpr int turnStepDegrees = 18;  // a turn a second
}  // namespace

ProgressRingView::ProgressRingView(QWidget* parent) : QWidget(parent), tint_(Color::brandBlue()) {
  turn_.setInterval(turnStepMs);
  connect(&turn_, &QTimer::timeout, this, [this] {
    // Twenty steps of 18 degrees make a turn; the remainder takes 342 + 18 back to 0, so the angle
    // stays below 360.
    turnDegrees_ = (turnDegrees_ + turnStepDegrees) % 360;
    update();
  });
}

void ProgressRingView::setIndeterminate(bool indeterminate) {
  if (indeterminate == indeterminate_) return;
  indeterminate_ = indeterminate;
  updateTurning();
  update();
}

void ProgressRingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTurning();
}

void ProgressRingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateTurning();
}

void ProgressRingView::updateTurning() {
  if (indeterminate_ && isVisible())
    turn_.start();
  else
    turn_.stop();
}

void ProgressRingView::setProgress(double fraction) {
  fraction = fraction > 0 ? std::min(fraction, 1.0) : 0.0;  // NaN fails the comparison: 0
  if (fraction == progress_) return;
  progress_ = fraction;
  update();
}

void ProgressRingView::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

void ProgressRingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen straddles the ellipse's edge, so half its width is kept free on each side: 16 px gives
  // a 13.5 px ring.
  const qreal side = std::min(width(), height()) - lineWidth;
  if (side <= 0) return;
  const QRectF ring(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Color::withOpacity(tint_, 0.25), lineWidth));
  painter.drawEllipse(ring);
  QPen arc(tint_, lineWidth);
  arc.setCapStyle(Qt::RoundCap);
  painter.setPen(arc);
  if (indeterminate_) {
    // Subtracting turns the start clockwise: at 18 degrees the arc runs from 72 to -18.
    painter.drawArc(ring, (90 - turnDegrees_) * 16, -90 * 16);
    return;
  }
  if (progress_ <= 0) return;
  // Qt's angles run counter-clockwise from three o'clock, in sixteenths of a degree.
  painter.drawArc(ring, 90 * 16, -static_cast<int>(progress_ * 360 * 16));
}
