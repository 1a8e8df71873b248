#pragma once
// Murla's three button styles and the button that draws them.
//
//   BrandPillButtonStyle{size}    primary actions: white label on a brand-gradient capsule with a purple
//                                 glow; small (caption, 14 × 7 px padding) or regular (callout, 22 × 11)
//   WarmPillButtonStyle{}         the support button: a dark label on the warm gradient, regular size
//   BrandSecondaryButtonStyle{}   secondary actions: an outlined capsule, purple on a light tint in light
//                                 appearance, white on darkSurface in dark
//
// Pressed, a button shrinks to 97 % about its centre and a pill's glow tightens; the change runs over
// 0.15 s with an ease-out curve. A label may carry a trailing key glyph (return or escape, our own
// drawings). A widget: GUI thread only.
#include <QAbstractButton>
#include <variant>

#include "Murla/Features/SharedViews/MurlaStyle.h"

class ShapeShadowEffect;
class QVariantAnimation;

struct BrandPillButtonStyle {
  enum class Size { small, regular };
  Size size = Size::regular;
  bool operator==(const BrandPillButtonStyle&) const = default;
};
struct WarmPillButtonStyle {
  bool operator==(const WarmPillButtonStyle&) const = default;
};
struct BrandSecondaryButtonStyle {
  bool operator==(const BrandSecondaryButtonStyle&) const = default;
};
using ButtonStyle = std::variant<BrandPillButtonStyle, WarmPillButtonStyle, BrandSecondaryButtonStyle>;

// Everything a style decides for one frame, at pressed = 0 (released) … 1 (pressed).
struct ButtonLook {
  int fontPixelSize = 12;
  QFont::Weight fontWeight = QFont::Normal;
  int paddingX = 0, paddingY = 0;
  QColor label;
  QColor stroke;  // invalid: no stroke
  QColor shadow;  // invalid: no shadow
  qreal shadowBlur = 0;
  QPointF shadowOffset;
  qreal scale = 1;
};
ButtonLook buttonLook(const ButtonStyle& style, qreal pressed, ColorScheme scheme);

class StyledButton : public QAbstractButton {
 public:
  enum class Glyph { none, returnKey, escapeKey };

  StyledButton(const QString& title, ButtonStyle style, QWidget* parent = nullptr, Glyph glyph = Glyph::none);

  const ButtonStyle& buttonStyle() const { return style_; }
  // 0 … 1, the animated pressed state.
  qreal pressedProgress() const { return pressed_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void animatePressed(bool down);
  void applyLook();
  QFont labelFont(const ButtonLook& look) const;

  ButtonStyle style_;
  Glyph glyph_;
  qreal pressed_ = 0;
  QVariantAnimation* pressAnimation_;
  ShapeShadowEffect* shadow_ = nullptr;
};
