/*
 * Draws a capsule button whose whole appearance is computed by buttonLook from its style, the
 * colour scheme and a press amount between 0 (released) and 1 (pressed). The pressed and released
 * signals start an animation that moves this amount; each step hands the new shadow to the effect
 * through applyLook and repaints the button. Painting and the shadow compute the look separately
 * from the same state, so their geometry and scale have to agree. The secondary style has an
 * outline instead of a shadow, and no effect.
 */
#include "Murla/Features/SharedViews/StyledButton.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/ShapeShadowEffect.h"

namespace {

constexpr int pressMs = 150;
constexpr int glyphGap = 5;
constexpr int glyphSide = 9;

// Linear from a at t = 0 to b at t = 1: the blur from 12 to 4 is 8 at half press.
qreal mix(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

// The pills' glow: opacity and blur go from released to pressed.
void pillShadow(ButtonLook& look, const QColor& color, qreal releasedOpacity, qreal pressedOpacity, qreal pressed) {
  look.shadow = Color::withOpacity(color, mix(releasedOpacity, pressedOpacity, pressed));
  look.shadowBlur = mix(12, 4, pressed);
  look.shadowOffset = QPointF(0, 4);
}

// Our own key glyphs: a return arrow (down, then left) and an escape mark (an arrow out of a corner).
void drawGlyph(QPainter& painter, StyledButton::Glyph glyph, const QRectF& box, const QColor& color) {
  QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const qreal l = box.left(), t = box.top(), w = box.width(), h = box.height();
  // The first line is the stem, ending at the left (0.15, 0.65); the second is the arrowhead,
  // whose middle point is that same tip.
  if (glyph == StyledButton::Glyph::returnKey) {
    painter.drawPolyline(QPolygonF({QPointF(l + w * 0.9, t + h * 0.1), QPointF(l + w * 0.9, t + h * 0.65),
                                    QPointF(l + w * 0.15, t + h * 0.65)}));
    painter.drawPolyline(QPolygonF({QPointF(l + w * 0.4, t + h * 0.4), QPointF(l + w * 0.15, t + h * 0.65),
                                    QPointF(l + w * 0.4, t + h * 0.9)}));
  } else if (glyph == StyledButton::Glyph::escapeKey) {
    // Angles are in sixteenths of a degree, counterclockwise: from the top through left and bottom
    // to the right, leaving the upper right quarter open for the arrow.
    painter.drawArc(box.adjusted(1, 1, -1, -1), 90 * 16, 270 * 16);
    painter.drawLine(QPointF(l + w * 0.45, t + h * 0.55), QPointF(l + w * 0.95, t + h * 0.05));
    painter.drawPolyline(QPolygonF({QPointF(l + w * 0.55, t + h * 0.05), QPointF(l + w * 0.95, t + h * 0.05),
                                    QPointF(l + w * 0.95, t + h * 0.45)}));
  }
}

}  // namespace

// A pure function of its arguments, so it can be asked for any moment of the press. Only colours,
// blur and scale follow the press; font and padding do not, which keeps the button's layout still
// while it animates.
ButtonLook buttonLook(const ButtonStyle& style, qreal pressed, ColorScheme scheme) {
  ButtonLook look;
  look.scale = mix(1.0, 0.97, pressed);
  if (const auto* pill = std::get_if<BrandPillButtonStyle>(&style)) {
    const bool small = pill->size == BrandPillButtonStyle::Size::small;
    look.fontPixelSize = small ? 10 : 12;
    look.fontWeight = QFont::DemiBold;
    look.paddingX = small ? 14 : 22;
    look.paddingY = small ? 7 : 11;
    look.label = Qt::white;
    pillShadow(look, Color::brandPurple(), 0.4, 0.2, pressed);
  } else if (std::holds_alternative<WarmPillButtonStyle>(style)) {
    look.fontPixelSize = 12;
    look.fontWeight = QFont::DemiBold;
    look.paddingX = 22;
    look.paddingY = 11;
    // White would stand out from the light orange by barely 2:1: the label is taken dark enough to be read
    // all along the gradient.
    look.label = readableTextColor(Qt::white, {Color::warmOrange(), Color::warmOrangeDeep()});
    pillShadow(look, Color::warmOrangeDeep(), 0.45, 0.22, pressed);
  } else {
    const bool dark = scheme == ColorScheme::dark;
    look.fontPixelSize = 12;
    look.fontWeight = QFont::Normal;
    look.paddingX = 16;
    look.paddingY = 8;
    look.label = dark ? Color::withOpacity(Qt::white, mix(0.8, 0.6, pressed))
                      : Color::withOpacity(Color::brandPurple(), mix(1.0, 0.6, pressed));
    // Only this branch sets a stroke, and paintEvent draws one only when it is valid.
    look.stroke = dark ? Color::darkHairline() : Color::withOpacity(Color::brandPurple(), 0.45);
  }
  return look;
}

StyledButton::StyledButton(const QString& title, ButtonStyle style, QWidget* parent, Glyph glyph)
    : QAbstractButton(parent), style_(style), glyph_(glyph), pressAnimation_(new QVariantAnimation(this)) {
  setText(title);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The corners outside the capsule are left unpainted, so what lies behind the button shows
  // there.
  setAttribute(Qt::WA_TranslucentBackground);
  pressAnimation_->setDuration(pressMs);
  pressAnimation_->setEasingCurve(QEasingCurve::OutCubic);
  connect(pressAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    pressed_ = value.toReal();
    applyLook();
    update();
  });
  connect(this, &QAbstractButton::pressed, this, [this] { animatePressed(true); });
  connect(this, &QAbstractButton::released, this, [this] { animatePressed(false); });
  // The same styles that get a shadow in buttonLook get an effect here; a new style with a shadow
  // needs both. The widget owns the installed effect and deletes it if another is installed, which
  // would leave shadow_ dangling.
  if (!std::holds_alternative<BrandSecondaryButtonStyle>(style_)) {
    shadow_ = new ShapeShadowEffect(this);
    setGraphicsEffect(shadow_);
  }
  // Gives the effect a first look before any press; the corner radius is set again once a resize
  // brings the real height.
  applyLook();
}

void StyledButton::animatePressed(bool down) {
  pressAnimation_->stop();
  // Starting from the current amount lets a release in mid press turn back without a jump: let go
  // at 0.6, it runs from 0.6 to 0, still over the full 150 ms.
  pressAnimation_->setStartValue(pressed_);
  pressAnimation_->setEndValue(down ? 1.0 : 0.0);
  pressAnimation_->start();
}

void StyledButton::applyLook() {
  if (!shadow_) return;
  const ButtonLook look = buttonLook(style_, pressed_, colorScheme(palette()));
  // The shadow is cast by the capsule (the label lies within it), shrinking with it while pressed. Qt's
  // blur radius spans the whole fade; the look's radius is about half of it.
  const qreal capsuleHeight = std::max(0, height() - 1);
  shadow_->setLook({.cornerRadius = capsuleHeight / 2,
                    .fill = Qt::black,
                    .outline = Qt::transparent,
                    .outlineWidth = 1,
                    .color = look.shadow,
                    .blurRadius = look.shadowBlur * 2,
                    .offset = look.shadowOffset},
                   look.scale);
}

// The corner radius depends on the height, so the shadow has to be rebuilt for the new one.
void StyledButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  applyLook();
}

// Keeps the widget's font family but replaces size and weight. sizeHint and paintEvent both
// measure with it; a different font in one of them would misplace or cut the label.
QFont StyledButton::labelFont(const ButtonLook& look) const {
  QFont f = font();
  f.setPixelSize(look.fontPixelSize);
  f.setWeight(look.fontWeight);
  return f;
}

// The fixed size policy makes layouts hold the button to this size. A 60 px label with a glyph and
// padding 22 gives 60 + 14 + 44 = 118 px wide.
QSize StyledButton::sizeHint() const {
  const ButtonLook look = buttonLook(style_, 0, colorScheme(palette()));
  const QFontMetrics metrics(labelFont(look));
  int width = metrics.horizontalAdvance(text());
  int height = metrics.height();
  if (glyph_ != Glyph::none) {
    width += glyphGap + glyphSide;
    height = std::max(height, glyphSide);
  }
  return QSize(width + 2 * look.paddingX, height + 2 * look.paddingY);
}

void StyledButton::changeEvent(QEvent* event) {
  // The effect keeps a copy of the look, so it must be told; paintEvent reads the palette afresh.
  if (event->type() == QEvent::PaletteChange) applyLook();
  QAbstractButton::changeEvent(event);
}

void StyledButton::paintEvent(QPaintEvent*) {
  const ColorScheme scheme = colorScheme(palette());
  const ButtonLook look = buttonLook(style_, pressed_, scheme);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Scales about the centre, as the effect does with the shadow, so both shrink together.
  painter.translate(centre);
  painter.scale(look.scale, look.scale);
  painter.translate(-centre);

  // The half pixel inset puts the 1 px stroke on whole pixels and inside the widget.
  const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = capsule.height() / 2;
  QPainterPath path;
  path.addRoundedRect(capsule, radius, radius);
  if (std::holds_alternative<BrandPillButtonStyle>(style_)) {
    painter.fillPath(path, LinearGradient::brand(capsule, layoutDirection()));
  } else if (std::holds_alternative<WarmPillButtonStyle>(style_)) {
    painter.fillPath(path, LinearGradient::warm(capsule, layoutDirection()));
  } else {
    painter.fillPath(path, scheme == ColorScheme::dark ? Color::darkSurface()
                                                       : Color::withOpacity(Color::brandPurple(), 0.1));
  }

  const QFont f = labelFont(look);
  painter.setFont(f);
  painter.setPen(look.label);
  const QFontMetrics metrics(f);
  const int textWidth = metrics.horizontalAdvance(text());
  const int contentWidth = textWidth + (glyph_ != Glyph::none ? glyphGap + glyphSide : 0);
  // Label, gap and glyph are centred as one block. In a 118 px wide button with a 60 px label, the
  // label starts at 22 and the glyph spans 87 to 96, leaving 22 on the right.
  const qreal left = capsule.center().x() - contentWidth / 2.0;
  painter.drawText(QRectF(left, capsule.top(), textWidth + 1, capsule.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  if (glyph_ != Glyph::none) {
    const QRectF box(left + textWidth + glyphGap, capsule.center().y() - glyphSide / 2.0, glyphSide, glyphSide);
    drawGlyph(painter, glyph_, box, look.label);
  }
  // Drawn after the fill, which would otherwise cover the inner half of the line.
  if (look.stroke.isValid()) {
    painter.setPen(QPen(look.stroke, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  // Only a button given a focus policy takes the focus; it shows where the keyboard is.
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2.0));
    painter.setBrush(Qt::NoBrush);
    // Inset by half of the 2 px pen, so the ring's outer edge meets the widget's edge and is not
    // clipped.
    const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
  }
}
