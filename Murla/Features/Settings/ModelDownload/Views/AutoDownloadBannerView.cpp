/*
 * Builds a banner card and keeps it in step with its data. The constructor creates the child
 * widgets once; setBanner() stores a new value and runs the private update(), which pushes it into
 * the labels, the bar and the shadow effect and then asks for a repaint. paintEvent() draws only
 * the card, and the children paint themselves above it. Colours are worked out from the style and
 * the palette at each use, so a palette change runs the same update().
 */
#include "Murla/Features/Settings/ModelDownload/Views/AutoDownloadBannerView.h"

#include <algorithm>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/ShapeShadowEffect.h"

namespace {

// QProgressBar counts in whole numbers, so the fraction is scaled to thousandths: 0.5 becomes 500.
constexpr int progressSteps = 1000;
constexpr qreal cornerRadius = 10;

// Our own drawings of the two icons: a filled circle with a downward arrow, a filled triangle with an
// exclamation mark.
QPixmap iconPixmap(AutoDownloadBanner::Style style, const QColor& color, qreal devicePixelRatio) {
  constexpr int side = 18;
  // Allocated in device pixels, then given its ratio, so the drawing below stays in an 18 by 18
  // space: at a ratio of 2 the pixmap holds 36 by 36 pixels.
  QPixmap pixmap(QSize(side, side) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (style == AutoDownloadBanner::Style::info) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    painter.setPen(mark);
    painter.drawLine(QPointF(9, 5), QPointF(9, 13));
    painter.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(9, 13), QPointF(12.5, 9.5)}));
  } else {
    QPainterPath triangle;
    triangle.moveTo(9, 1.5);
    triangle.lineTo(17, 16);
    triangle.lineTo(1, 16);
    triangle.closeSubpath();
    // The outline in the fill colour rounds the corners. It reaches 0.75 beyond the path, so the
    // right corner at 17 ends at 17.75, still inside the 18.
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    painter.drawPath(triangle);
    painter.setPen(mark);
    painter.drawLine(QPointF(9, 6.5), QPointF(9, 10.5));
    // With the round cap of the 2 wide pen, a single point comes out as a dot.
    painter.drawPoint(QPointF(9, 13.5));
  }
  return pixmap;
}

QFont sizedFont(const QFont& base, int pixels, QFont::Weight weight) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

}  // namespace

AutoDownloadBannerView::AutoDownloadBannerView(AutoDownloadBanner banner, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), title_(new QLabel(this)), subtitle_(new QLabel(this)),
      progress_(new QProgressBar(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);

  // The column takes the whole width beside the icon (an aligned layout would get only its size hint, which
  // for wrapped text is a guess, and the labels would wrap early and be cut off below).
  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  title_->setFont(sizedFont(font(), 12, QFont::DemiBold));
  // Plain text keeps markup characters in a title or an error message literal; QLabel would
  // otherwise guess the format.
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  subtitle_->setFont(sizedFont(font(), 11, QFont::Normal));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setWordWrap(true);
  subtitle_->setForegroundRole(QPalette::PlaceholderText);
  progress_->setRange(0, progressSteps);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  column->addWidget(progress_);
  row->addLayout(column, 1);

  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The effect must be installed before setBanner() below, because update() casts graphicsEffect()
  // and uses it unchecked. The widget owns the effect.
  setGraphicsEffect(new ShapeShadowEffect(this));

  setBanner(std::move(banner));
}

void AutoDownloadBannerView::setBanner(AutoDownloadBanner banner) {
  banner_ = std::move(banner);
  update();
}

QColor AutoDownloadBannerView::iconColor() const {
  return banner_.style == AutoDownloadBanner::Style::error ? Color::errorRed() : palette().color(QPalette::Highlight);
}

QColor AutoDownloadBannerView::outlineColor() const {
  QColor color = iconColor();
  color.setAlphaF(banner_.style == AutoDownloadBanner::Style::error ? 0.4f : 0.25f);
  return color;
}

// Hides QWidget::update(), so an unqualified update() in this class refreshes the children as well
// as the card.
void AutoDownloadBannerView::update() {
  icon_->setPixmap(iconPixmap(banner_.style, iconColor(), devicePixelRatioF()));
  title_->setText(banner_.title);
  subtitle_->setVisible(banner_.subtitle.has_value());
  subtitle_->setText(banner_.subtitle.value_or(QString()));
  progress_->setVisible(banner_.progress.has_value());
  // The card casts the shadow, through its translucent fill and its outline as drawn below.
  static_cast<ShapeShadowEffect*>(graphicsEffect())
      ->setLook({.cornerRadius = cornerRadius,
                 .fill = materialColor(),
                 .outline = outlineColor(),
                 .outlineWidth = 1,
                 .color = QColor(0, 0, 0, static_cast<int>(0.12 * 255)),
                 .blurRadius = 8,
                 .offset = QPointF(0, 4)});
  if (banner_.progress) {
    // The test for > 0 comes first because it is false for NaN as well as for negatives;
    // converting NaN to int would be undefined.
    const double fraction = *banner_.progress > 0 ? std::min(*banner_.progress, 1.0) : 0.0;  // NaN: empty
    // Adding 0.5 before the cut rounds to the nearest step: 0.2996 gives 300.1, so 300.
    progress_->setValue(static_cast<int>(fraction * progressSteps + 0.5));
  }
  // The qualified name is needed: a plain update() would call this method again without end.
  QWidget::update();
}

QColor AutoDownloadBannerView::materialColor() const {
  QColor material = palette().color(QPalette::Window);
  material.setAlphaF(0.85f);
  return material;
}

void AutoDownloadBannerView::changeEvent(QEvent* event) {
  // The icon pixmap and the shadow's look hold colours computed earlier, so a repaint alone would
  // leave them in the old palette.
  if (event->type() == QEvent::PaletteChange) update();
  QWidget::changeEvent(event);
}

void AutoDownloadBannerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, the 1 wide pen stays inside the widget: at a width of 300 the path runs
  // from 0.5 to 299.5 and the stroke covers 0 to 300.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(outlineColor(), 1.0));
  painter.setBrush(materialColor());
  painter.drawRoundedRect(card, cornerRadius, cornerRadius);
}
