#pragma once
// The look every view of Murla shares: the brand palette, two gradients, the colours of a selectable
// model card, a card background and a capsule tag. Every value is fixed. The button styles are in
// StyledButton.h.
//
// Light or dark appearance is read from a palette (a dark window colour means dark). The colours are
// built once, on first use, and shared; use them on the GUI thread.
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

class QPainter;
class QPainterPath;

enum class ColorScheme { light, dark };
ColorScheme colorScheme(const QPalette& palette);

namespace Color {
const QColor& brandPurple();      // (119, 1, 229)
const QColor& brandBlue();        // (15, 118, 239)
const QColor& brandIndigo();      // (67, 59, 234)
const QColor& brandGreen();       // (42, 215, 159): success marks
const QColor& darkBackground();   // grey 0.04: dark window background
const QColor& darkSurface();      // grey 0.08: dark cards, rows, banners; the dictation banner always
const QColor& darkSurfaceRaised();// grey 0.12: raised badges
const QColor& darkHairline();     // white at 10 %: 1 px borders and dividers in dark appearance
const QColor& warmOrange();       // (255, 165, 43)
const QColor& warmOrangeDeep();   // (255, 90, 31)
const QColor& errorRed();         // (229, 57, 53): failure texts and error banners
// A copy of colour at the given opacity (on top of its own).
QColor withOpacity(const QColor& color, qreal opacity);
}  // namespace Color

// From the leading to the trailing edge of rect (right to left for a right-to-left layout).
namespace LinearGradient {
QLinearGradient brand(const QRectF& rect, Qt::LayoutDirection direction = Qt::LeftToRight);
QLinearGradient warm(const QRectF& rect, Qt::LayoutDirection direction = Qt::LeftToRight);
}  // namespace LinearGradient

// Fill and 1 px border of a selectable card in the model lists. The unselected light fill is the
// system's own control background (the palette's Base colour), so it follows the desktop theme.
QColor modelRowBackgroundColor(bool isSelected, ColorScheme scheme, const QPalette& palette);
QColor modelRowBorderColor(bool isSelected, ColorScheme scheme);

// A card behind content of rect's size: a rounded rectangle filled with the control background (light)
// or darkSurface (dark), and the same shape stroked 1 px in black at 10 % or darkHairline. Nothing is
// padded. paintCardBorder draws only the stroke, for views that paint their content over the fill first.
void paintCardBackground(QPainter& painter, const QRectF& rect, ColorScheme scheme, qreal cornerRadius,
                         const QPalette& palette);
void paintCardBorder(QPainter& painter, const QRectF& rect, ColorScheme scheme, qreal cornerRadius);

// Murla's mark, the orb's face and the About page's picture: a brand-gradient disc of diameter side
// carrying three white level bars, the middle one tallest, set a little off centre.
void paintMurlaMark(QPainter& painter, QPointF centre, qreal side);

// A soft shadow of shape: the shape filled with color, blurred by radius (about a Gaussian of half that
// deviation), moved by offset. For views that draw their own shadow where a graphics effect cannot be
// used (Qt does not nest graphics effects). GUI thread only.
void paintSoftShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
                     QPointF offset);
// The blurred image paintSoftShadow draws (before the offset) and where its top left corner goes. The
// images of the shadows painted last are kept (eight), so repainting any of them blurs nothing.
struct SoftShadow {
  QImage image;
  QPoint origin;
};
SoftShadow softShadow(const QPainterPath& shape, const QColor& color, qreal radius);

// A widget that puts a card behind its children (history rows and sections use radius 14, rows inside
// a section 10). Lay children out in it as in any widget; its margins are the caller's.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(qreal cornerRadius, QWidget* parent = nullptr);
  qreal cornerRadius() const { return cornerRadius_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal cornerRadius_;
};

// A small capsule-outlined tag: its text in upper case, 10 px semibold with 2 px letter spacing, in the
// secondary text colour, padded 8 px left and right and 3 px top and bottom, without fill.
class CapsuleTag : public QLabel {
 public:
  explicit CapsuleTag(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// base with the dark appearance's colours: darkBackground windows, darkSurface fields, white text and
// secondary text at 55 %. For windows shown in the dark appearance whatever the desktop's theme.
QPalette darkAppearancePalette(QPalette base);
