#include "Murla/Features/SharedViews/ControlStyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {
constexpr qreal boundaryContrast = 3.0;

QColor mixed(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                          float(from.greenF() + (to.greenF() - from.greenF()) * t),
                          float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// from, taken towards `towards` in small steps until it stands out from each of `against` by the given
// ratio (or has become `towards`).
QColor standingOut(const QColor& from, const QColor& towards, std::initializer_list<QColor> against, qreal ratio) {
  for (int step = 0; step <= 20; ++step) {
    const QColor candidate = mixed(from, towards, step / 20.0);
    if (std::all_of(against.begin(), against.end(),
                    [&](const QColor& other) { return contrastRatio(candidate, other) >= ratio; }))
      return candidate;
  }
  return towards;
}
}  // namespace

qreal relativeLuminance(const QColor& color) {
  const auto linear = [](qreal channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

qreal contrastRatio(const QColor& a, const QColor& b) {
  const qreal la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor controlOutlineColor(const QPalette& palette) {
  const QColor base = palette.color(QPalette::Base);
  return standingOut(base, palette.color(QPalette::Text), {base, palette.color(QPalette::Window)}, boundaryContrast);
}

QColor selectedSegmentColor(const QPalette& palette) {
  return standingOut(palette.color(QPalette::Highlight), palette.color(QPalette::ButtonText),
                     {palette.color(QPalette::Button)}, boundaryContrast);
}

ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  if (element != PE_IndicatorCheckBox) return;
  // Fusion shows keyboard focus in this outline; that one stays.
  if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
  // Over Fusion's own outline: the box's rectangle less a pixel, on pixel centres.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(controlOutlineColor(option->palette), 1));
  painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
  painter->restore();
}
