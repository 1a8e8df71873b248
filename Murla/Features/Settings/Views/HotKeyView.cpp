/*
 * Draws a hotkey as a centred row of key caps and animates the way from one hotkey to the next.
 * set() matches the new caps with those in items_ by id and notes for each where it starts, where
 * it goes and since when. No value is stepped: valueOf() and xOf() work out the present state from
 * the clock and the spring whenever it is needed. The timer merely asks for repaints until the
 * spring has settled, then clears away the caps that went. Positions are cap centres, measured
 * from the middle of the chip.
 */
#include "Murla/Features/Settings/Views/HotKeyView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "MurlaCore/Keys/KeyCaps.h"

namespace {
// The height of a cap and its least width.
constexpr double capSide = 48;
constexpr double capTextPadding = 12;  // each side, for texts wider than a square cap
constexpr double capRadius = 8;
constexpr double capSpacing = 6;
constexpr double chipPadding = 8;
constexpr double chipRadius = 6;
constexpr double fadedScale = 0.8;  // a cap coming or going is drawn this much smaller at its faintest

// Black a fifth of the way to white in a perceptual (Oklab) mix: a dark grey.
const QColor capFill(22, 22, 22);

// Used for measuring as well as for painting; with different fonts a text could outgrow its cap.
QFont capFont(const QFont& base) {
  QFont font = textFont(TextStyle::title, base);
  font.setBold(true);
  return font;
}

// A shadow cast inwards: the outside of shape, moved by offset and blurred, seen through shape.
void innerShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset) {
  // The surrounding area reaches so far out that its own outer rim, moved and blurred, does not
  // show inside the shape. A radius of 5 gives 25 pixels on each side, against an offset of 8.
  QPainterPath outside;
  outside.addRect(shape.boundingRect().adjusted(-3 * radius - 10, -3 * radius - 10, 3 * radius + 10, 3 * radius + 10));
  painter.save();
  // Intersected, so that a clip already set on the painter stays in force.
  painter.setClipPath(shape, Qt::IntersectClip);
  paintSoftShadow(painter, outside.subtracted(shape), color, radius, offset);
  painter.restore();
}

QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return color;
}

// The steady clock does not jump when the system time is set, which would cut an animation short
// or stretch it.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// A text 20 wide would need 20 + 24 = 44 and gets the square 48; one 60.3 wide gets 61 + 24 = 85.
QSizeF KeyView::size(const QFont& base) const {
  const QFontMetricsF metrics(capFont(base));
  return {std::max(capSide, std::ceil(metrics.horizontalAdvance(text)) + 2 * capTextPadding), capSide};
}

QColor KeyView::fillColor() { return capFill; }

// No edge where the cap stands out from the surface by 3:1 or more; on a dark surface, where the
// dark fill would sink in, an outline marks it.
std::optional<QColor> KeyView::edgeColor(const QPalette& surface) {
  if (contrastRatio(capFill, surface.color(QPalette::Base)) >= 3.0) return std::nullopt;
  return controlOutlineColor(surface);
}

// Painted from the back forwards: the drop shadow, the fill, the inner shadows over it, then edge
// and text.
void KeyView::paint(QPainter& painter, const QRectF& rect, const QFont& base, const QPalette& surface) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(rect, capRadius, capRadius);
  paintSoftShadow(painter, shape, withAlpha(Qt::black, 0.33), 4, {0, 2});
  painter.fillPath(shape, capFill);
  // An inner shadow shows at the side its offset points away from. Moved down by 1, the white
  // makes a light line along the top; the black below, moved up by 3, darkens the bottom.
  innerShadow(painter, shape, withAlpha(Qt::white, 0.3), 1, {0, 1});
  innerShadow(painter, shape, withAlpha(Qt::white, 0.1), 5, {0, 8});
  innerShadow(painter, shape, withAlpha(Qt::black, 0.3), 1, {0, -3});
  if (const auto edge = edgeColor(surface)) {
    QPainterPath inner;
    // Half a pixel inwards, so that the one-pixel line lies within the cap; the radius shrinks by
    // as much to keep the corners parallel.
    inner.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), capRadius - 0.5, capRadius - 0.5);
    painter.strokePath(inner, QPen(*edge, 1));
  }
  painter.setPen(Qt::white);
  painter.setFont(capFont(base));
  painter.drawText(rect, Qt::AlignCenter, text);
  painter.restore();
}

// The ids decide which caps set() treats as the same from one hotkey to the next. With all four of
// Command, Option, Shift and Control a star goes in front, and their own caps still follow: with K
// that makes six.
std::vector<HotKeyView::Cap> HotKeyView::caps(const Modifiers& modifiers, const std::optional<KeyboardKey>& key) {
  std::vector<Cap> caps;
  const bool hyperkey = modifiers.contains(Modifier::Kind::command) && modifiers.contains(Modifier::Kind::option) &&
                        modifiers.contains(Modifier::Kind::shift) && modifiers.contains(Modifier::Kind::control);
  if (hyperkey) caps.push_back({"hyperkey", QString::fromUtf8("\u2726")});
  for (const Modifier& modifier : modifiers.sorted())
    caps.push_back({modifier.id(), QString::fromUtf8(ModifierKind::keyName(modifier.kind))});
  if (key) caps.push_back({"key", QString::fromStdString(keyDisplayName(*key))});
  return caps;
}

HotKeyView::HotKeyView(QWidget* parent) : QWidget(parent), now_(steadySeconds) {
  setObjectName("hotKeyChip");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  timer_.setInterval(16);
  // update() only queues the paint, so the last tick still brings a frame at rest after
  // updateTimer() has stopped the timer.
  connect(&timer_, &QTimer::timeout, this, [this] {
    update();
    updateTimer();
  });
}

// Times already noted are not converted to the new clock, so change it before an animation starts.
void HotKeyView::setClock(std::function<double()> now) {
  now_ = std::move(now);
  update();
  updateTimer();
}

double HotKeyView::progress(double since) const { return spring_.progress(since); }

double HotKeyView::valueOf(const Fade& fade) const {
  return fade.from + (fade.target - fade.from) * progress(now() - fade.changedAt);
}

double HotKeyView::xOf(const Item& item) const {
  return item.fromX + (item.targetX - item.fromX) * progress(now() - item.movedAt);
}

// Without animation the start is dated so far back that the spring counts as finished.
void HotKeyView::fadeTo(Fade& fade, double target, bool animated) {
  if (!animated) {
    fade = Fade{target, target, -1e9};
    return;
  }
  // Starting again towards the same target would hold up a fade already on its way.
  if (fade.target == target) return;
  // Starts from the value reached, so a fade turned round halfway does not jump.
  fade = Fade{valueOf(fade), target, now()};
}

// Caps on their way out do not count, so the size asked for is that of the new hotkey. Two caps of
// 48 make 96 + 6 = 102; with none, the room of one cap is kept.
double HotKeyView::rowWidth() const {
  double width = 0;
  int shown = 0;
  for (const Item& item : items_) {
    if (item.presence.target == 0) continue;
    width += item.width;
    ++shown;
  }
  return shown ? width + capSpacing * (shown - 1) : capSide;
}

void HotKeyView::set(const Modifiers& modifiers, std::optional<KeyboardKey> key, bool isActive) {
  // A chip out of sight takes its new state at once.
  const bool animated = isVisible();
  const double t = now();
  const std::vector<Cap> next = caps(modifiers, key);
  std::vector<double> widths;
  double total = 0;
  for (const Cap& cap : next) {
    widths.push_back(KeyView{cap.text}.size(font()).width());
    total += widths.back();
  }
  if (!next.empty()) total += capSpacing * static_cast<double>(next.size() - 1);

  std::vector<Item> items;
  // The row is centred on 0. Two caps of 48 are 102 wide together: the left edge is at -51 and the
  // centres come to -27 and 27.
  double left = -total / 2;
  for (std::size_t i = 0; i < next.size(); ++i) {
    const double target = left + widths[i] / 2;
    left += widths[i] + capSpacing;
    auto old = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.cap.id == next[i].id; });
    Item item;
    if (old != items_.end()) {
      item = *old;
      // Taking out each match leaves in items_ just the caps that the new hotkey lacks.
      items_.erase(old);
      if (!animated) {
        item.fromX = target;
        item.movedAt = -1e9;
      } else if (item.targetX != target) {
        // Has to come before targetX is set below, since xOf() still needs the old target to tell
        // where the cap is now.
        item.fromX = xOf(item);
        item.movedAt = t;
      }
    } else {
      // A new cap appears in its place and does not slide there.
      item.fromX = target;
    }
    item.cap = next[i];
    item.width = widths[i];
    item.targetX = target;
    fadeTo(item.presence, 1, animated);
    items.push_back(item);
  }
  // Caps that went stay where they were while they fade out.
  if (animated) {
    for (Item& gone : items_) {
      // Start and target become the place reached, read before movedAt changes.
      gone.fromX = gone.targetX = xOf(gone);
      gone.movedAt = -1e9;
      fadeTo(gone.presence, 0, true);
      if (valueOf(gone.presence) > 0.001) items.push_back(gone);
    }
  }
  items_ = std::move(items);
  fadeTo(highlight_, isActive ? 1 : 0, animated);
  // The prompt shows while a recording has nothing to show yet.
  fadeTo(prompt_, isActive && !key && modifiers.isEmpty() ? 1 : 0, animated);
  updateGeometry();
  update();
  updateTimer();
}

// Goes by the targets, so it tells the new hotkey right after set(), while old caps may still be
// fading.
QStringList HotKeyView::capTexts() const {
  QStringList texts;
  for (const Item& item : items_)
    if (item.presence.target > 0) texts << item.cap.text;
  return texts;
}

// What the eye sees, in contrast: caps fading out are included.
std::vector<std::string> HotKeyView::drawnCapIds() const {
  std::vector<std::string> ids;
  for (const Item& item : items_)
    if (valueOf(item.presence) > 0.001) ids.push_back(item.cap.id);
  return ids;
}

void HotKeyView::updateTimer() {
  // Every change runs on the same spring, so once the latest has settled the earlier ones have
  // too.
  double latest = std::max(highlight_.changedAt, prompt_.changedAt);
  for (const Item& item : items_) latest = std::max({latest, item.presence.changedAt, item.movedAt});
  const bool running = !spring_.settled(now() - latest);
  if (!running) {
    // Faded caps are kept until everything is at rest, then dropped together.
    std::erase_if(items_, [](const Item& item) { return item.presence.target == 0; });
    timer_.stop();
  } else if (!timer_.isActive()) {
    timer_.start();
  }
}

QSize HotKeyView::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(rowWidth() + 2 * chipPadding)),
               static_cast<int>(capSide + 2 * chipPadding));
}

void HotKeyView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, so that the one-pixel border falls on whole pixels.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPointF centre = QRectF(rect()).center();

  if (const double tint = std::clamp(valueOf(highlight_), 0.0, 1.0); tint > 0.001) {
    QPainterPath shape;
    shape.addRoundedRect(frame, chipRadius, chipRadius);
    painter.fillPath(shape, withAlpha(Color::brandBlue(), 0.1 * tint));
    painter.setPen(QPen(withAlpha(Color::brandBlue(), 0.2 * tint), 1));
    painter.drawPath(shape);
  }

  if (const double shown = std::clamp(valueOf(prompt_), 0.0, 1.0); shown > 0.001) {
    painter.save();
    painter.setOpacity(shown);
    painter.translate(centre);
    const double scale = fadedScale + (1 - fadedScale) * shown;
    painter.scale(scale, scale);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(textFont(TextStyle::body, font()));
    // The painter's origin is the chip's middle, so the text scales about its own centre.
    painter.drawText(QRectF(-width() / 2.0, -height() / 2.0, width(), height()), Qt::AlignCenter,
                     QStringLiteral("Enter a key combination"));
    painter.restore();
  }

  for (const Item& item : items_) {
    const double presence = valueOf(item.presence);
    if (presence <= 0.001) continue;
    const QSizeF size = KeyView{item.cap.text}.size(font());
    painter.save();
    painter.translate(centre.x() + xOf(item), centre.y());
    // The limit of 1.1 lets a springing cap grow a little past its size: 0.8 + 0.2 × 1.1 = 1.02.
    // The opacity stops at 1.
    const double scale = fadedScale + (1 - fadedScale) * std::clamp(presence, 0.0, 1.1);
    painter.scale(scale, scale);
    painter.setOpacity(std::clamp(presence, 0.0, 1.0));
    KeyView{item.cap.text}.paint(painter, QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), font(),
                                 palette());
    painter.restore();
  }
}
