/*
 * Finds colours that stand out from their surroundings by a wanted contrast, and repaints Fusion's
 * outlines and plain horizontal sliders with them. The public colour functions pick a start, a
 * direction and the backgrounds, and leave the search to standingOut, which measures with
 * contrastRatio. ControlStyle derives its colours from the option's palette at each paint, so it
 * keeps no colours of its own. followPalette serves single widgets instead, storing the derived
 * colour in the widget's palette and renewing it on each palette change.
 */
#include "Murla/Features/SharedViews/ControlStyle.h"

#include <QEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QSlider>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {
constexpr qreal boundaryContrast = 3.0;
constexpr qreal textContrast = 4.5;

// A t of 0 gives from and 1 gives to. Alpha is not carried over, so the result is opaque.
QColor mixed(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                          float(from.greenF() + (to.greenF() - from.greenF()) * t),
                          float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// from, taken towards `towards` in small steps until it stands out from each of `against` by the given
// ratio (or has become `towards`).
QColor standingOut(const QColor& from, const QColor& towards, std::initializer_list<QColor> against, qreal ratio) {
  // Tries 21 mixes in 5% steps, nearest first, so a colour that already passes stays as it is. An
  // empty `against` passes at once.
  for (int step = 0; step <= 20; ++step) {
    const QColor candidate = mixed(from, towards, step / 20.0);
    if (std::all_of(against.begin(), against.end(),
                    [&](const QColor& other) { return contrastRatio(candidate, other) >= ratio; }))
      return candidate;
  }
  // Reached when even the last mix, `towards` itself, falls short, so callers get the best end of
  // the range and no promise of the ratio.
  return towards;
}
}  // namespace

qreal relativeLuminance(const QColor& color) {
  // Undoes the sRGB curve, because the weights below hold for linear light only.
  const auto linear = [](qreal channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

qreal contrastRatio(const QColor& a, const QColor& b) {
  const qreal la = relativeLuminance(a), lb = relativeLuminance(b);
  // The order of a and b does not matter, and the 0.05 keeps black from dividing by zero: white on
  // black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextColor(const QColor& ink, std::initializer_list<QColor> backgrounds) {
  qreal luminance = 0;
  for (const QColor& background : backgrounds) luminance += relativeLuminance(background);
  // One direction serves all backgrounds, chosen by their average. Near 0.18 both ends work: white
  // gives 1.05 / 0.23 = 4.57 and black 0.23 / 0.05 = 4.6. The size check also avoids dividing by
  // zero.
  const bool dark = backgrounds.size() == 0 || luminance / backgrounds.size() < 0.18;
  return standingOut(ink, dark ? QColor(Qt::white) : QColor(Qt::black), backgrounds, textContrast);
}

QColor errorTextColor(const QPalette& palette) {
  return readableTextColor(Color::errorRed(), {palette.color(QPalette::Base), palette.color(QPalette::Window)});
}

namespace {
// Keeps one colour of a widget's palette derived from the rest of it.
class PaletteFollower : public QObject {
 public:
  // The widget is the parent and so deletes the follower. The first apply() runs before the filter
  // is installed, so its own change does not come back through eventFilter.
  PaletteFollower(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> color)
      : QObject(widget), widget_(widget), role_(role), color_(std::move(color)) {
    apply();
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::PaletteChange) apply();
    // False lets the widget handle the event as well.
    return false;
  }

 private:
  // Setting the palette sends another PaletteChange and so leads back here. The rule must
  // therefore settle: with `role` already set to its result, it has to give that same colour
  // again.
  void apply() {
    const QColor wanted = color_(widget_->palette());
    if (widget_->palette().color(role_) == wanted) return;  // setting it again would report another change
    QPalette palette = widget_->palette();
    // With no colour group named, this covers active, inactive and disabled alike.
    palette.setColor(role_, wanted);
    widget_->setPalette(palette);
  }

  QWidget* widget_;
  QPalette::ColorRole role_;
  std::function<QColor(const QPalette&)> color_;
};
}  // namespace

void followPalette(QWidget* widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> color) {
  // Not a leak, since the widget owns it. Use one follower for a role, as two with different rules
  // would keep undoing each other.
  new PaletteFollower(widget, role, std::move(color));
}

QColor controlOutlineColor(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  // Base is both the start and a background, so step 0 never passes. With Base and Window white
  // and Text black, step 8 (grey 0.6) reaches 2.85:1 and step 9 (grey 0.55) 3.35:1, so step 9 is
  // taken.
  return standingOut(base, palette.color(QPalette::Text), {base, palette.color(QPalette::Window)}, boundaryContrast);
}

QColor sliderFillColor(const QPalette& palette) {
  return standingOut(palette.color(QPalette::Highlight), palette.color(QPalette::Text),
                     {palette.color(QPalette::Base), palette.color(QPalette::Window)}, boundaryContrast);
}

QColor selectedSegmentColor(const QPalette& palette) {
  return standingOut(palette.color(QPalette::Highlight), palette.color(QPalette::ButtonText),
                     {palette.color(QPalette::Button)}, boundaryContrast);
}

ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // Over Fusion's own outline, on the same pixel centres: a check box's is its rectangle less a pixel, a
  // text field's and a button's (also a picker's) a rounded rectangle of radius 2 along their edges.
  qreal radius = 0;
  switch (element) {
    case PE_IndicatorCheckBox: break;
    case PE_FrameLineEdit: radius = 2; break;
    case PE_PanelButtonCommand:
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
          button && (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::DefaultButton)))
        return;  // no outline, or the default button's own in the highlight colour
      radius = 2;
      break;
    default: return;
  }
  const bool focused = option->state & State_HasFocus;
  // Fusion shows the focus in this outline; that one stays. A text field and a picker show it also
  // when it came with the mouse.
  if (focused && (element != PE_IndicatorCheckBox || (option->state & State_KeyboardFocusChange))) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(controlOutlineColor(option->palette), 1));
  // Half a pixel inwards puts the 1-wide pen on whole pixels: a rectangle from 0 to 20 gets its
  // lines at 0.5 and 19.5.
  const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  if (radius > 0) painter->drawRoundedRect(edge, radius, radius);
  else painter->drawRect(edge);
  painter->restore();
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
  const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // Vertical sliders and those with tick marks stay entirely with Fusion, as does an option of
  // another type, for which the cast gives null.
  if (control != CC_Slider || !slider || slider->orientation != Qt::Horizontal || slider->tickPosition != QSlider::NoTicks)
    return QProxyStyle::drawComplexControl(control, option, painter, widget);
  const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
  const QRectF handle = QRectF(subControlRect(CC_Slider, slider, SC_SliderHandle, widget)).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPalette& palette = slider->palette;
  const bool enabled = slider->state & State_Enabled;
  const QColor outline = controlOutlineColor(palette);
  constexpr qreal track = 4;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  // QRect's centre is a whole pixel, so 0.5 moves to that pixel's middle: for centre 10 the track
  // runs from 8.5 to 12.5.
  const QRectF whole(groove.left(), groove.center().y() - track / 2 + 0.5, groove.width(), track);
  painter->setBrush(outline);
  painter->drawRoundedRect(whole, track / 2, track / 2);
  // The filled part runs from the minimum's end (the right in a right-to-left layout) to the handle.
  const qreal middle = handle.center().x();
  const QRectF filled = slider->upsideDown ? QRectF(QPointF(middle, whole.top()), whole.bottomRight())
                                           : QRectF(whole.topLeft(), QPointF(middle, whole.bottom()));
  // A disabled slider gets one colour along its whole track, and only the knob shows the value.
  painter->setBrush(enabled ? sliderFillColor(palette) : outline);
  painter->drawRoundedRect(filled, track / 2, track / 2);
  const qreal side = std::min(handle.width(), handle.height());
  const QRectF knob(handle.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
  // Painted after the track, the opaque Base fill hides the end of the filled part.
  painter->setBrush(palette.color(QPalette::Base));
  painter->setPen(QPen(outline, 1));
  painter->drawEllipse(knob);
  if ((slider->state & State_HasFocus) && (slider->state & State_KeyboardFocusChange)) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter->drawEllipse(knob.adjusted(-1, -1, 1, 1));
  }
  painter->restore();
}
