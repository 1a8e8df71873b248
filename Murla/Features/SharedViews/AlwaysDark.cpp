/*
 * Builds labels, discs and gradient-filled pictures for surfaces that stay dark, so none of their
 * colours come from the current palette.
 */
#include "Murla/Features/SharedViews/AlwaysDark.h"

#include <QApplication>
#include <QPainter>

#include "Murla/Features/SharedViews/MurlaStyle.h"

QLabel* whiteText(const QString& text, TextStyle style, qreal opacity, QWidget* parent, QFont::Weight weight) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = textFont(style, label->font());
  font.setWeight(weight);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Color::withOpacity(Qt::white, opacity));
  label->setPalette(palette);
  return label;
}

void paintRaisedDisc(QPainter& painter, const QRectF& rect) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Color::darkSurfaceRaised());
  painter.drawEllipse(rect);
  painter.restore();
}

QPixmap brandFilled(const QSize& size, const std::function<void(QPainter&, const QRectF&)>& drawMask) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
  // The pixmap holds real pixels and the ratio set next keeps the painting in logical units: 20 ×
  // 20 at ratio 2 gives 40 × 40 pixels.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF rect(QPointF(0, 0), QSizeF(size));
  drawMask(painter, rect);
  // SourceIn keeps the gradient only as far as the mask is opaque, so soft edges stay soft and the
  // mask's own colour disappears.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(rect, LinearGradient::brand(rect));
  return pixmap;
}
