/*
 * Turns a palette and a few numbers into the colours, gradients, cards, shadows and mark that
 * widgets paint with. Light or dark is decided in colorScheme from the palette's window colour,
 * and the caller or a widget's paintEvent passes the answer on to the colour and card functions.
 * The painting functions draw on the caller's painter at once and leave its pen, brush and hints
 * as they found them. State shared between calls is the fixed colours and the list of blurred
 * images in softShadow, which paintSoftShadow draws from.
 */
#include "Murla/Features/SharedViews/MurlaStyle.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <QPainter>
#include <vector>
#include <QPainterPath>

namespace {

QColor grey(qreal level) { return QColor::fromRgbF(float(level), float(level), float(level), 1.0f); }

QColor blackHairline() { return QColor::fromRgbF(0, 0, 0, 0.1f); }

// Both end points lie on the top edge, so the colour changes with x alone. For a rect from x = 10
// to 110, from sits at 10 and to at 110; right to left swaps them. The points are absolute, so the
// gradient fits only what is painted in rect's own coordinates.
QLinearGradient twoStops(const QRectF& rect, Qt::LayoutDirection direction, const QColor& from, const QColor& to) {
  const bool rtl = direction == Qt::RightToLeft;
  QLinearGradient gradient(rtl ? rect.topRight() : rect.topLeft(), rtl ? rect.topLeft() : rect.topRight());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  return gradient;
}

// Continuous corners are approximated by ordinary rounded corners; the difference is a fraction of a pixel.
QPainterPath roundedRect(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// One box blur of the given radius along rows (horizontal) or columns, on an 8-bit alpha image.
void boxBlur(QImage& image, int radius, bool horizontal) {
  const int w = image.width(), h = image.height();
  const int lines = horizontal ? h : w, length = horizontal ? w : h;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const qsizetype step = horizontal ? 1 : stride;
  // The line is copied first because results overwrite the image in place, while later sums still
  // need the unblurred values.
  std::vector<int> source(static_cast<std::size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    uchar* first = horizontal ? bits + line * stride : bits + line;
    for (int i = 0; i < length; ++i) source[static_cast<std::size_t>(i)] = first[i * step];
    int sum = 0;
    for (int i = 0; i <= radius && i < length; ++i) sum += source[static_cast<std::size_t>(i)];
    for (int i = 0; i < length; ++i) {
      // Dividing by the full window even near the ends counts pixels outside the image as
      // transparent. The sum is at most 255 × window, so the result fits a byte.
      first[i * step] = static_cast<uchar>(sum / window);
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= source[static_cast<std::size_t>(out)];
      if (in < length) sum += source[static_cast<std::size_t>(in)];
    }
  }
}

}  // namespace

// The image is returned by value and shares its pixels with the cached one, so it stays valid
// after its entry is dropped.
SoftShadow softShadow(const QPainterPath& shape, const QColor& color, qreal radius) {
  struct Cached {
    QPainterPath shape;
    QColor color;
    qreal radius;
    SoftShadow shadow;
  };
  // Most recently used first. A window shows a few shadows at once (a sheet over a page whose controls
  // cast their own); a single entry would blur them all again whenever one of them is repainted.
  static std::vector<Cached> cache;
  constexpr std::size_t cacheSize = 8;
  const auto hit = std::find_if(cache.begin(), cache.end(), [&](const Cached& c) {
    // The shape's coordinates are part of the key: the same outline elsewhere is blurred anew,
    // whereas a different offset in paintSoftShadow reuses the image.
    return c.radius == radius && c.color == color && c.shape == shape;
  });
  if (hit != cache.end()) {
    // Moves the hit to the front and shifts those before it back by one: A B C with a hit on C
    // becomes C A B. The last entry is thus the one to drop when the cache is full.
    std::rotate(cache.begin(), hit, std::next(hit));
    return cache.front().shadow;
  }
  // Blurred at a quarter of the size (a wide blur has no detail to lose), then drawn scaled up.
  const qreal factor = std::max<qreal>(1, std::floor(radius / 6));
  // Room for the blur to fade out. Radius 24 gives factor 4 and box 3; three passes reach 9 small
  // pixels, 36 full ones, within the margin of 37. Below radius 12 the factor is 1 and the blur
  // runs at full size.
  const int margin = static_cast<int>(std::ceil(radius * 1.5)) + 1;
  const QRect bounds = shape.boundingRect().toAlignedRect().adjusted(-margin, -margin, margin, margin);
  const QSize small(static_cast<int>(std::ceil(bounds.width() / factor)),
                    static_cast<int>(std::ceil(bounds.height() / factor)));
  QImage alpha(small, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    // This painter must end before boxBlur writes to the image's bytes, hence the block.
    QPainter p(&alpha);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(1 / factor, 1 / factor);
    p.translate(-bounds.topLeft());
    p.fillPath(shape, Qt::black);
  }
  // Three box blurs make a close Gaussian.
  const int box = std::max(1, static_cast<int>(std::lround(radius / 2 / factor)));
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(alpha, box, true);
    boxBlur(alpha, box, false);
  }
  QImage tinted(small, QImage::Format_ARGB32_Premultiplied);
  tinted.fill(color);
  {
    QPainter p(&tinted);
    // Keeps the colour but multiplies its alpha by the blurred mask: a colour at 0.2 under a mask
    // of 0.5 ends at 0.1.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, alpha);
  }
  if (cache.size() == cacheSize) cache.pop_back();
  cache.insert(cache.begin(), Cached{shape, color, radius,
                                     {tinted.scaled(bounds.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                      bounds.topLeft()}});
  return cache.front().shadow;
}

void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                     QPointF offset) {
  const SoftShadow shadow = softShadow(shape, color, radius);
  painter.drawImage(QPointF(shadow.origin) + offset, shadow.image);
}

ColorScheme colorScheme(const QPalette& palette) {
  // A lightness of exactly 0.5 counts as light.
  return palette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

const QColor& Color::brandPurple() { static const QColor c(119, 1, 229); return c; }
const QColor& Color::brandBlue() { static const QColor c(15, 118, 239); return c; }
const QColor& Color::brandIndigo() { static const QColor c(67, 59, 234); return c; }
const QColor& Color::brandGreen() { static const QColor c(42, 215, 159); return c; }
const QColor& Color::darkBackground() { static const QColor c = grey(0.04); return c; }
const QColor& Color::darkSurface() { static const QColor c = grey(0.08); return c; }
const QColor& Color::darkSurfaceRaised() { static const QColor c = grey(0.12); return c; }
const QColor& Color::darkHairline() { static const QColor c = QColor::fromRgbF(1, 1, 1, 0.1f); return c; }
const QColor& Color::warmOrange() { static const QColor c(255, 165, 43); return c; }
const QColor& Color::warmOrangeDeep() { static const QColor c(255, 90, 31); return c; }
const QColor& Color::errorRed() { static const QColor c(229, 57, 53); return c; }

QColor Color::withOpacity(const QColor& color, qreal opacity) {
  QColor out = color;
  // Multiplies, so white at 0.1 with opacity 0.5 becomes 0.05. The product must stay within 0 to
  // 1.
  out.setAlphaF(float(color.alphaF() * opacity));
  return out;
}

QLinearGradient LinearGradient::brand(const QRectF& rect, Qt::LayoutDirection direction) {
  return twoStops(rect, direction, Color::brandPurple(), Color::brandBlue());
}

QLinearGradient LinearGradient::warm(const QRectF& rect, Qt::LayoutDirection direction) {
  return twoStops(rect, direction, Color::warmOrange(), Color::warmOrangeDeep());
}

QColor modelRowBackgroundColor(bool isSelected, ColorScheme scheme, const QPalette& palette) {
  const bool dark = scheme == ColorScheme::dark;
  // Selection wins over the scheme's own fill. This tint is translucent, so what lies under the
  // row shows through.
  if (isSelected) return Color::withOpacity(Color::brandPurple(), dark ? 0.10 : 0.13);
  return dark ? Color::darkSurface() : palette.color(QPalette::Base);
}

QColor modelRowBorderColor(bool isSelected, ColorScheme scheme) {
  const bool dark = scheme == ColorScheme::dark;
  if (isSelected) return Color::withOpacity(Color::brandPurple(), dark ? 0.55 : 0.65);
  return dark ? Color::darkHairline() : blackHairline();
}

void paintCardBackground(QPainter& painter, const QRectF& rect, ColorScheme scheme, qreal cornerRadius,
                         const QPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(roundedRect(rect, cornerRadius),
                   scheme == ColorScheme::dark ? Color::darkSurface() : palette.color(QPalette::Base));
  painter.restore();
  paintCardBorder(painter, rect, scheme, cornerRadius);
}

void paintCardBorder(QPainter& painter, const QRectF& rect, ColorScheme scheme, qreal cornerRadius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(scheme == ColorScheme::dark ? Color::darkHairline() : blackHairline(), 1.0));
  painter.setBrush(Qt::NoBrush);
  // Insetting by half a pixel centres the 1 px pen inside the edge: on a rect starting at 0 it
  // covers 0 to 1, so nothing is clipped at the widget's border.
  painter.drawPath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius));
  painter.restore();
}

CardFrame::CardFrame(qreal cornerRadius, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {}

void CardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCardBackground(painter, rect(), colorScheme(palette()), cornerRadius_, palette());
}

// Upper case is applied here only; a later setText shows its text as given.
CapsuleTag::CapsuleTag(const QString& text, QWidget* parent) : QLabel(text.toUpper(), parent) {
  QFont tagFont = font();
  tagFont.setPixelSize(10);
  tagFont.setWeight(QFont::DemiBold);
  tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  setFont(tagFont);
  setTextFormat(Qt::PlainText);
  setContentsMargins(8, 3, 8, 3);
  setForegroundRole(QPalette::PlaceholderText);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleTag::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before QLabel opens its own on the same widget, as only one may
    // be active at a time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(colorScheme(palette()) == ColorScheme::dark ? Color::darkHairline() : blackHairline(), 1.0));
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }
  QLabel::paintEvent(event);
}

// Smooth edges depend on the caller's antialiasing hint, which is not set here. For side 100 the
// bars are 12 wide, their centres 22.8 apart, and 34, 56 and 24 high; the third sits 8 lower than
// centred.
void paintMurlaMark(QPainter& painter, QPointF centre, qreal side) {
  painter.save();
  const QRectF disc(centre.x() - side / 2, centre.y() - side / 2, side, side);
  QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
  gradient.setColorAt(0, Color::brandPurple());
  gradient.setColorAt(1, Color::brandBlue());
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(disc);
  const qreal bar = side * 0.12;
  const qreal heights[] = {0.34, 0.56, 0.24};
  painter.setBrush(QColor(255, 255, 255, 235));
  for (int i = 0; i < 3; ++i) {
    const qreal x = centre.x() + (i - 1) * bar * 1.9 - bar / 2;
    const qreal h = side * heights[i];
    const qreal y = centre.y() - h / 2 + (i == 2 ? side * 0.08 : 0);
    painter.drawRoundedRect(QRectF(x, y, bar, h), bar / 2, bar / 2);
  }
  painter.restore();
}

// Each colour is set for the active, inactive and disabled groups alike, and roles not named keep
// the given palette's values. The window colour set here makes colorScheme answer dark, so cards
// and tags using this palette follow.
QPalette darkAppearancePalette(QPalette palette) {
  palette.setColor(QPalette::Window, Color::darkBackground());
  palette.setColor(QPalette::Base, Color::darkSurface());
  palette.setColor(QPalette::Button, Color::darkSurfaceRaised());
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, Qt::white);
  palette.setColor(QPalette::PlaceholderText, Color::withOpacity(Qt::white, 0.55));
  return palette;
}
